#pragma once

#include "library/settings/YtDlpChannel.h"

#include <QString>
#include <QStringList>

/// The argument lists the application passes to yt-dlp. Each element is one
/// argument of the child process (no shell ever reads them).
namespace YtDlpCommand {

/// The output name of an audio download, inside the destination folder. The
/// title is cut at 80 bytes, not characters: 80 CJK characters would pass the
/// file system's 255-byte name limit.
inline constexpr char audioOutputTemplate[] = "%(title).80B [%(id)s].%(ext)s";
/// The output name of a caption fetch, inside its temporary folder.
inline constexpr char captionOutputTemplate[] = "captions.%(ext)s";

/// "--version"
QStringList version();
/// "--update-to" and the channel's raw value.
QStringList updateTo(YtDlpChannel channel);
/// The 21 arguments that download the best audio-only stream of `url` into
/// `folder`, printing title, duration, thumbnail, id and the final path.
QStringList downloadAudio(const QString& folder, const QString& url);
/// The 20 arguments that write the English captions of `url` as "json3"
/// files into `folder` without downloading media, printing title, duration,
/// thumbnail and id.
QStringList fetchCaptions(const QString& folder, const QString& url);

} // namespace YtDlpCommand
