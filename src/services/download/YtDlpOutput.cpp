/*
 * Turns the text and exit status of a yt-dlp run into values the application can use: a progress
 * fraction, a video's metadata, an error message, the channel behind a version. Nothing is stored
 * between calls apart from compiled patterns. Unusable values become nullopt instead of
 * exceptions. Two ways of cutting lines exist: nonEmptyLines() keeps surrounding blanks,
 * trimmedLines() drops them.
 */
#include "services/download/YtDlpOutput.h"

#include <QRegularExpression>

#include <cmath>

namespace {

std::optional<QString> unlessNotAvailable(const QString& value)
{
    if (value == QLatin1String("NA"))
        return std::nullopt;
    return value;
}

std::optional<double> wholeNumber(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QUrl> httpAddress(const QString& text)
{
    // The prefix lets "https" through as well and turns away "NA".
    if (!text.startsWith(QLatin1String("http")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// Lines cut at "\n", trimmed of blanks and tabs, without empty ones.
QStringList trimmedLines(const QString& text)
{
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        qsizetype start = 0;
        while (start < line.size() && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        qsizetype end = line.size();
        while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
            --end;
        if (end > start)
            lines.append(line.mid(start, end - start));
    }
    return lines;
}

QString updateErrorMessage(int status, const QString& standardError)
{
    const QStringList lines = trimmedLines(standardError);
    QString message;
    // Searches backwards so that the last error wins: "ERROR: a", "ERROR: b", "hint" yields "b".
    // Without an error line, the last line stands in.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->startsWith(QLatin1String("ERROR"))) {
            message = *line;
            break;
        }
    }
    if (message.isEmpty() && !lines.isEmpty())
        message = lines.last();
    if (message.isEmpty())
        return QStringLiteral("yt-dlp exited with status %1.").arg(status);
    static const QRegularExpression errorPrefix(QStringLiteral("^ERROR:\\s*"));
    return message.remove(errorPrefix);
}

} // namespace

namespace YtDlpOutput {

QStringList nonEmptyLines(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

std::optional<double> progressFraction(const QString& line)
{
    // The pattern may match anywhere in the line and needs digits directly before "%".
    static const QRegularExpression progress(QStringLiteral("\\[download\\]\\s+(\\d+(?:\\.\\d+)?)%"));
    const QRegularExpressionMatch match = progress.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double percent = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return percent / 100;
}

Metadata parseMetadata(const QStringList& lines)
{
    // Status lines are dropped before counting: "[info] x", "Song", "212", "NA", "abc" gives title
    // "Song", 212 seconds, no thumbnail and id "abc".
    QStringList values;
    for (const QString& line : lines) {
        if (!line.isEmpty() && !line.startsWith(u'['))
            values.append(line);
    }
    if (values.size() < 4)
        return {};
    return {unlessNotAvailable(values[0]), wholeNumber(values[1]), httpAddress(values[2]),
            unlessNotAvailable(values[3])};
}

QString failureDetail(const QString& standardError, int status)
{
    const QStringList lines = nonEmptyLines(standardError);
    // With five lines the cut starts at index 2; with two, max() lifts -1 to 0.
    const QString detail = lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(u'\n');
    if (detail.isEmpty())
        return QStringLiteral("exit code %1").arg(status);
    return detail;
}

std::optional<YtDlpChannel> mentionedChannel(const QString& output, const QString& version)
{
    static const QRegularExpression mention(QStringLiteral("(stable|nightly|master)@([0-9][0-9.]*)"));
    std::optional<YtDlpChannel> channel;
    auto matches = mention.globalMatch(output);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.captured(2) == version)
            channel = ytDlpChannelFromRawValue(match.captured(1));
    }
    return channel;
}

YtDlpUpdateOutcome updateOutcome(int status, const QString& standardOutput, const QString& standardError)
{
    if (status != 0)
        return {updateErrorMessage(status, standardError), true};
    const QStringList lines = trimmedLines(standardOutput);
    if (lines.isEmpty())
        return {QStringLiteral("yt-dlp is up to date."), false};
    return {lines.last(), false};
}

} // namespace YtDlpOutput
