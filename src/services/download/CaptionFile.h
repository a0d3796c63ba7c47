#pragma once

#include "library/items/TranscriptSegment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The caption files yt-dlp writes ("captions.<language tag>.json3"):
/// choosing the best one and reading its events.
namespace CaptionFile {

/// The file name's extension before its last one: "en-US" for
/// "captions.en-US.json3", empty for "captions.json3".
QString languageTag(const QString& fileName);

/// The primary subtag of the language tag ("en" for "en-US"); none for an
/// empty tag.
std::optional<QString> languageCode(const QString& fileName);

/// Sort key, lowest best: 0 for "en", 2 for "en-orig", 1 for any other tag.
int captionRank(const QString& fileName);

/// `fileNames` ordered by captionRank(), equal ranks in their given order.
QStringList ranked(QStringList fileNames);

/// The caption events of a "json3" file as segments, in file order. An event
/// without "tStartMs" or "segs", or whose text is blank, is skipped; a key
/// holding the wrong JSON type (or contents that are not JSON) gives none.
QList<TranscriptSegment> segmentsFromJSON3(const QByteArray& contents);

} // namespace CaptionFile
