/*
 * Builds the texts of summary requests and decides how a transcript is split for them. A
 * transcript kept whole goes through singlePassPrompt; otherwise chunks groups the segments,
 * partPrompt wraps the text of one part, and mergePrompt sets the notes behind the same user
 * prompt a single pass uses. The split works on estimated token costs per segment and never
 * divides a segment. The fixed texts are built on first use and handed out by reference; no other
 * state is kept.
 */
#include "services/summary/SummaryPrompts.h"

#include "library/text/TextTrimming.h"
#include "library/text/TimeFormatting.h"

#include <cmath>
#include <vector>

namespace {

// --- Prompt texts ---

const QString& analystSentences()
{
    // The closing space is needed: systemPrompt appends the language sentence directly after it.
    static const QString text = QStringLiteral(
        "You are an expert analyst who writes thorough, faithful, well-structured summaries of spoken-word "
        "transcripts from videos and podcasts. You never invent facts that are not supported by the transcript, "
        "and you preserve the speaker's intent. ");
    return text;
}

const QString& headingsSentence()
{
    // Starts with a space because it follows the full stop of the language sentence.
    static const QString text = QStringLiteral(
        " The section headings in the summary instructions are an English template, not fixed labels — render "
        "them in the summary's language too.");
    return text;
}

const QString& partInstructions()
{
    // Continues the sentence partPrompt begins with "Below is part 2 of 3", hence the leading
    // space; the trailing one separates the language sentence added next.
    static const QString text = QStringLiteral(
        " of one longer transcript. Write detailed notes on this part in Markdown:\n\n"
        "- Walk through every topic in the order presented, each with the approximate [HH:MM:SS] timestamp where "
        "it begins. The timestamp goes as plain text — never wrap it in backticks or code formatting.\n"
        "- Capture arguments, examples, facts and nuance thoroughly — these notes will be the only record of this "
        "part when the full summary is written.\n"
        "- Include one or two direct, verbatim quotes worth highlighting, each with its timestamp (only if "
        "genuinely present).\n\n"
        "Be accurate and grounded strictly in the transcript. Do not pad or speculate. ");
    return text;
}

const QString& mergeInstructions()
{
    // Stands after the user prompt, whose default template speaks of "the transcript below", and
    // so has to say that notes follow in its place.
    static const QString text = QStringLiteral(
        "\n\nYou are not given the transcript itself. Instead, below are your own detailed, timestamped notes "
        "covering consecutive parts of the recording, in order. Write the summary entirely from these notes, "
        "keeping timestamps and verbatim quotes exactly as they appear in them.\n\n"
        "---\nNOTES\n---\n\n");
    return text;
}

// --- The split ---

qint64 segmentCost(const TranscriptSegment& segment)
{
    // Every segment costs 8 on top of its text, so many short segments add up and an empty one
    // still counts. A text of 35 bytes costs 10 + 8 = 18.
    return SummaryPrompts::estimatedTokens(segment.text) + 8;
}

std::vector<qint64> segmentCosts(const QList<TranscriptSegment>& segments)
{
    std::vector<qint64> costs;
    costs.reserve(segments.size());
    for (const TranscriptSegment& segment : segments)
        costs.push_back(segmentCost(segment));
    return costs;
}

qint64 sum(const std::vector<qint64>& costs)
{
    qint64 total = 0;
    for (qint64 cost : costs)
        total += cost;
    return total;
}

bool isLongRecording(const QList<TranscriptSegment>& segments)
{
    // Looks at the last list element alone, so the segments must be in time order. An end of
    // exactly 3600.0 seconds is not long, and an empty list never is.
    return !segments.isEmpty() && segments.last().end > SummaryPrompts::longRecordingSeconds;
}

} // namespace

namespace SummaryPrompts {

const QString& defaultPrompt()
{
    static const QString text = QStringLiteral(
        "Write an extensive summary of the transcript below in Markdown. Use this structure:\n\n"
        "# {title}\n\n"
        "## TL;DR\n"
        "A 3-5 sentence high-level summary.\n\n"
        "## Key Topics\n"
        "A bulleted list of the main topics, each with the approximate [HH:MM:SS] timestamp where it begins. The "
        "timestamp goes at the end of the bullet point as plain text — never wrap it in backticks or code "
        "formatting\n\n"
        "## Detailed Summary\n"
        "A thorough, section-by-section walkthrough of the content in the order it was presented.\n"
        "Use subheadings for distinct segments and reference timestamps where helpful. This is the\n"
        "core of the document — be comprehensive, capturing arguments, examples, and nuance.\n\n"
        "## Key Takeaways\n"
        "The most important points, lessons, or conclusions as a bulleted list.\n\n"
        "## Notable Quotes\n"
        "A few direct, verbatim quotes worth highlighting (only if genuinely present).\n\n"
        "Be accurate and grounded strictly in the transcript. Do not pad or speculate.");
    return text;
}

const QString& transcriptMarker()
{
    static const QString text = QStringLiteral("\n\n---\nTRANSCRIPT\n---\n\n");
    return text;
}

QString languageInstruction(const SummaryPromptSettings& settings, const QString& noun)
{
    if (const std::optional<QString> language = settings.language)
        return QStringLiteral("Write the ") + noun + QStringLiteral(" in ") + *language
            + QStringLiteral(", regardless of the language of the transcript.");
    return QStringLiteral("Determine the transcript's language from the majority of its content, not from place "
                          "names, personal names, or isolated foreign words mentioned in passing. Write the ")
        + noun + QStringLiteral(" in that language.");
}

QString systemPrompt(const SummaryPromptSettings& settings)
{
    return analystSentences() + languageInstruction(settings, QStringLiteral("summary")) + headingsSentence();
}

QString userPrompt(const SummaryPromptSettings& settings, const QString& title)
{
    QString prompt = settings.prompt.value_or(defaultPrompt());
    // QString::replace does not search the inserted title again.
    prompt.replace(QStringLiteral("{title}"), title);
    return prompt;
}

QString transcriptText(const QList<TranscriptSegment>& segments)
{
    QStringList lines;
    lines.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) {
        lines.append(u'[' + TimeFormatting::timestamp(segment.start) + QStringLiteral("] ")
                     + TextTrimming::trimmedSpacesAndTabs(segment.text));
    }
    return lines.join(u'\n');
}

QString fullPrompt(const SummaryPromptSettings& settings, const QString& title, const QString& transcript)
{
    // Joins system and user text into one, whereas singlePassPrompt leaves the system text out.
    return systemPrompt(settings) + QStringLiteral("\n\n") + userPrompt(settings, title) + transcriptMarker() + transcript;
}

QString partPrompt(const SummaryPromptSettings& settings, int index, int count, const QString& text)
{
    const QString i = QString::number(index);
    const QString n = QString::number(count);
    // The language sentence is part of this text, with "notes" as its noun; the user prompt and
    // the title are not used for a part.
    return QStringLiteral("Below is part ") + i + QStringLiteral(" of ") + n + partInstructions()
        + languageInstruction(settings, QStringLiteral("notes")) + QStringLiteral("\n\n---\nTRANSCRIPT (PART ") + i
        + QStringLiteral(" OF ") + n + QStringLiteral(")\n---\n\n") + text;
}

QString mergePrompt(const SummaryPromptSettings& settings, const QString& title, const QStringList& notes)
{
    QStringList blocks;
    blocks.reserve(notes.size());
    const QString count = QString::number(notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        blocks.append(QStringLiteral("NOTES FOR PART ") + QString::number(i + 1) + QStringLiteral(" OF ") + count
                      + QStringLiteral(":\n\n") + notes.at(i));
    }
    // The blocks keep the order of `notes` and are numbered by it, so the caller must pass them in
    // transcript order.
    return userPrompt(settings, title) + mergeInstructions() + blocks.join(QStringLiteral("\n\n---\n\n"));
}

int maxTokens(TextLength length)
{
    return length == TextLength::notes ? partMaxTokens : summaryMaxTokens;
}

// --- The split ---

int estimatedTokens(const QString& text)
{
    // Counts encoded bytes, not characters, so text outside ASCII weighs more per character. Ten
    // bytes give 2.86, cut to 2.
    return static_cast<int>(static_cast<double>(text.toUtf8().size()) / 3.5);
}

bool shouldChunk(const QList<TranscriptSegment>& segments)
{
    // Applies the same two tests as chunks, apart from the setting, so a change to one belongs in
    // the other too. The length test comes first and spares short recordings the encoding of every
    // text.
    return isLongRecording(segments) && sum(segmentCosts(segments)) > singleCallTokenLimit;
}

std::optional<QList<QList<TranscriptSegment>>> chunks(const SummaryPromptSettings& settings,
                                                                       const QList<TranscriptSegment>& segments)
{
    if (!settings.chunkLongTranscripts || !isLongRecording(segments))
        return std::nullopt;
    const std::vector<qint64> costs = segmentCosts(segments);
    const qint64 total = sum(costs);
    if (total <= singleCallTokenLimit)
        return std::nullopt;

    // The total is above 16000 here, so there are at least two parts and the division below can't
    // be by zero. A total of 30000 gives 30000 / 13000 = 2.31, rounded up to 3 parts.
    const auto partCount = static_cast<qint64>(std::ceil(static_cast<double>(total) / partTokenTarget));
    // Spreads the total evenly instead of filling parts up to the target: 30000 over 3 parts gives
    // a limit of 10001. The added 1 makes up for the remainder the integer division drops.
    const qint64 limit = total / partCount + 1;
    QList<QList<TranscriptSegment>> parts;
    QList<TranscriptSegment> current;
    qint64 running = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // A part is closed before the segment that would exceed the limit: with a limit of 10001,
        // 9990 so far and a cost of 18, that segment opens the next part. A segment dearer than
        // the limit is still taken when the part is empty, so no part is ever empty.
        const qint64 cost = costs[size_t(i)];
        // The last part takes whatever remains, however large.
        if (!current.isEmpty() && running + cost > limit && parts.size() < partCount - 1) {
            parts.append(current);
            current.clear();
            running = 0;
        }
        current.append(segments.at(i));
        running += cost;
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

QString singlePassPrompt(const SummaryPromptSettings& settings, const QString& title, const QList<TranscriptSegment>& segments)
{
    // Holds no language sentence of its own; that is in systemPrompt, which has to go along as the
    // system text.
    return userPrompt(settings, title) + transcriptMarker() + transcriptText(segments);
}

} // namespace SummaryPrompts
