#pragma once

#include "library/items/TranscriptSegment.h"
#include "services/summary/SummaryPromptSettings.h"
#include "services/summary/TextGenerator.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The texts every summary is asked for with, by a remote provider or on
/// this computer, and the rule that splits a long transcript into parts
/// whose notes are merged. Pure functions of the prompt settings they
/// are given (a window passes AppSettings, read as they stand). The windows
/// use the default template, the full prompt and the will-split test.
namespace SummaryPrompts {

/// Estimated tokens above which a long recording is split.
inline constexpr int singleCallTokenLimit = 16000;
/// Estimated tokens aimed at per part.
inline constexpr int partTokenTarget = 13000;
/// Only a transcript whose last segment ends later than this is split.
inline constexpr double longRecordingSeconds = 3600.0;
/// Output-token limit of every part-notes request.
inline constexpr int partMaxTokens = 3000;
/// Output-token limit of a single-pass or merge request that has one.
inline constexpr int summaryMaxTokens = 25000;
/// The output-token limit of a text: partMaxTokens for notes, else summaryMaxTokens.
int maxTokens(TextLength length);

/// The summary template used when the user has not saved one.
const QString& defaultPrompt();
/// "\n\n---\nTRANSCRIPT\n---\n\n", between the user prompt and the transcript.
const QString& transcriptMarker();
/// The sentence naming the language to write `noun` in: the summary
/// language setting, or the transcript's own language without one.
QString languageInstruction(const SummaryPromptSettings& settings, const QString& noun);
/// The system text of every request.
QString systemPrompt(const SummaryPromptSettings& settings);
/// The saved template (else the default) with every "{title}" replaced by `title`.
QString userPrompt(const SummaryPromptSettings& settings, const QString& title);
/// The user message of a summary written in one request.
QString singlePassPrompt(const SummaryPromptSettings& settings, const QString& title, const QList<TranscriptSegment>& segments);
/// One "[hh:mm:ss] text" line per segment, joined by "\n".
QString transcriptText(const QList<TranscriptSegment>& segments);
/// What the detail pane copies: system prompt, user prompt, marker and `transcript` as given.
QString fullPrompt(const SummaryPromptSettings& settings, const QString& title, const QString& transcript);
/// The request for the notes of part `index` (from 1) of `count`; `text` is the part's transcript text.
QString partPrompt(const SummaryPromptSettings& settings, int index, int count, const QString& text);
/// The request that writes the summary from the notes of all parts.
QString mergePrompt(const SummaryPromptSettings& settings, const QString& title, const QStringList& notes);
/// UTF-8 bytes / 3.5, truncated.
int estimatedTokens(const QString& text);
/// Whether a transcript is long enough to be summarised in parts (the
/// split setting is not looked at).
bool shouldChunk(const QList<TranscriptSegment>& segments);
/// The parts of a transcript to summarise in parts, or none for a single request.
std::optional<QList<QList<TranscriptSegment>>> chunks(const SummaryPromptSettings& settings,
                                                      const QList<TranscriptSegment>& segments);

} // namespace SummaryPrompts
