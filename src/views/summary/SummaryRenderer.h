#pragma once

#include <QList>
#include <QString>
#include <QTextCharFormat>

/// Turns one line of a summary into styled text: "#" headings, inline
/// Markdown (emphasis, strong emphasis, code spans, links) and time stamps
/// such as [12:34], which become "skimwell://seek/<seconds>" links drawn as
/// small accent-coloured chips. Block syntax (list markers, quotes, indented
/// code) stays literal text. Pure functions of the line and the text scale,
/// so renderings can be cached by line text; main thread (reads the palette).
///
/// Usage:
///   const SummaryRenderer::StyledLine line = SummaryRenderer::render("## Key points", 1.0);
///   for (const auto& run : line.runs) cursor.insertText(run.text, run.format);
namespace SummaryRenderer {

/// Text with one character format.
struct StyledRun {
    QString text;
    QTextCharFormat format;
};

/// The rendering of one line: its runs, and the line spacing of its paragraph.
struct StyledLine {
    QList<StyledRun> runs;
    double lineSpacing = 0;

    /// The visible text, runs joined.
    QString text() const;
    /// Length of the visible text in UTF-16 code units.
    qsizetype length() const;
};

/// The address scheme and host of time-stamp links.
inline constexpr char seekScheme[] = "skimwell";
inline constexpr char seekHost[] = "seek";

/// Sizes at scale 1, in logical pixels (the windows' unit of length).
inline constexpr double bodyPointSize = 13.5;
inline constexpr double heading1PointSize = 19;
inline constexpr double heading2PointSize = 15.5;
inline constexpr double chipPointSize = 11.5;
inline constexpr double lineSpacingPoints = 3;

/// The font pixel size for a scaled size: rounded to a whole pixel, at least 1.
int pixelSize(double size);

/// Renders `line` (without its line break) with every size times `scale`.
/// Never fails; an empty line gives no runs.
StyledLine render(const QString& line, double scale);

/// Rewrites every time stamp of `line` ("[m:ss]", "[h:mm:ss]", optionally in
/// backticks) into a Markdown link "[label](skimwell://seek/<seconds>)"; the
/// rest of the line is returned unchanged.
QString linkifyTimestamps(const QString& line);

} // namespace SummaryRenderer
