/*
 * Formats a summary line in two ways, decided by its first character after trimming. A heading
 * goes through its own short path and gets a single run, while any other line has its time stamps
 * rewritten as Markdown links, is split by the Markdown parser, and has each run given a font and
 * colours. Chips therefore need no case of their own in the parser: they arrive as links and are
 * told apart by their scheme. Colours come from the application palette at the time of the call,
 * so a kept rendering holds the palette it was made with.
 */
#include "views/summary/SummaryRenderer.h"

#include "library/text/TextTrimming.h"
#include "views/summary/SummaryRendererMarkdown.h"
#include "views/widgets/ViewPalette.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>

namespace SummaryRenderer {

namespace {


QFont systemFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize(size));
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize(size));
    font.setWeight(weight);
    return font;
}

QColor labelColour()
{
    return QGuiApplication::palette().color(QPalette::Text);
}

QTextCharFormat baseFormat(const QFont& font)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(labelColour());
    return format;
}

StyledLine heading(const QString& trimmed, double scale)
{
    // Levels three and deeper share the body size. No space is needed after the marks, and the
    // text is not parsed further, so asterisks and time stamps in a heading stay literal.
    qsizetype level = 0;
    while (level < trimmed.size() && trimmed.at(level) == '#')
        ++level;
    const QString text = TextTrimming::trimmedSpacesAndTabs(trimmed.mid(level));
    QFont font;
    if (level == 1)
        font = systemFont(heading1PointSize * scale, QFont::Bold);
    else if (level == 2)
        font = systemFont(heading2PointSize * scale, QFont::Bold);
    else
        font = systemFont(bodyPointSize * scale, QFont::DemiBold);
    StyledLine line;
    line.lineSpacing = lineSpacingPoints * scale;
    if (!text.isEmpty())
        line.runs.append({text, baseFormat(font)});
    return line;
}

QTextCharFormat runFormat(const SummaryRendererMarkdown::Run& run, double scale)
{
    QFont font = run.code ? monospacedFont(bodyPointSize * scale, QFont::Normal)
                          : systemFont(bodyPointSize * scale, QFont::Normal);
    // Added on top of the family chosen above, so code inside strong emphasis is both monospaced
    // and bold.
    if (run.emphasis)
        font.setItalic(true);
    if (run.strong)
        font.setBold(true);
    QTextCharFormat format = baseFormat(font);
    if (!run.link)
        return format;

    format.setAnchor(true);
    format.setAnchorHref(*run.link);
    if (run.link->startsWith(QLatin1String(seekScheme) + ':')) {
        // Replaces the whole font, so emphasis around a time stamp does not show in its chip.
        format.setFont(monospacedFont(chipPointSize * scale, QFont::Medium));
        const QPalette palette = QGuiApplication::palette();
        QColor chipBackground = palette.color(QPalette::Highlight);
        chipBackground.setAlphaF(0.09f);
        // The text colour is chosen against the fill laid over the base colour, while the
        // background itself keeps its transparency.
        format.setForeground(
            ViewPalette::accentOn(palette, ViewPalette::over(chipBackground, palette.color(QPalette::Base))));
        format.setBackground(chipBackground);
    } else {
        format.setForeground(QGuiApplication::palette().color(QPalette::Link));
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    }
    return format;
}

} // namespace

int pixelSize(double size)
{
    // Body text at scale 1 gives 14 from 13.5. The lower bound matters because Qt rejects a pixel
    // size of zero or less.
    return qMax(1, qRound(size));
}

QString StyledLine::text() const
{
    QString joined;
    for (const StyledRun& run : runs)
        joined += run.text;
    return joined;
}

qsizetype StyledLine::length() const
{
    qsizetype total = 0;
    for (const StyledRun& run : runs)
        total += run.text.size();
    return total;
}

StyledLine render(const QString& line, double scale)
{
    // Used only to recognise headings; other lines are rendered from the untrimmed text, so their
    // indentation stays.
    const QString trimmed = TextTrimming::trimmedSpacesAndTabs(line);
    if (trimmed.startsWith('#'))
        return heading(trimmed, scale);

    StyledLine result;
    result.lineSpacing = lineSpacingPoints * scale;
    for (const SummaryRendererMarkdown::Run& run : SummaryRendererMarkdown::parse(linkifyTimestamps(line)))
        result.runs.append({run.text, runFormat(run, scale)});
    return result;
}

QString linkifyTimestamps(const QString& line)
{
    // The hour group is optional, and minutes are not limited to 59: [75:00] matches and gives
    // 4500 seconds.
    static const QRegularExpression pattern(QStringLiteral("`?\\[(?:(\\d{1,2}):)?(\\d{1,2}):(\\d{2})\\]`?"));
    QString result;
    qsizetype copied = 0;
    auto matches = pattern.globalMatch(line);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qint64 hours = match.hasCaptured(1) ? match.captured(1).toLongLong() : 0;
        const qint64 total = hours * 3600 + match.captured(2).toLongLong() * 60 + match.captured(3).toLongLong();
        QString label = match.captured(0);
        static const QString decoration = QStringLiteral("`[]");
        while (!label.isEmpty() && decoration.contains(label.front()))
            label.remove(0, 1);
        while (!label.isEmpty() && decoration.contains(label.back()))
            label.chop(1);
        // `copied` is the end of the previous match, so this adds the untouched text in between.
        result += line.mid(copied, match.capturedStart() - copied);
        result += '[' + label + QStringLiteral("](") + QLatin1String(seekScheme) + "://" + QLatin1String(seekHost)
            + '/' + QString::number(total) + ')';
        copied = match.capturedEnd();
    }
    result += line.mid(copied);
    return result;
}

} // namespace SummaryRenderer
