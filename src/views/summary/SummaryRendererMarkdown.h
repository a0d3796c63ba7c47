#pragma once

#include <QList>
#include <QString>

#include <optional>

/// The inline part of CommonMark, read from one line of a summary: emphasis,
/// strong emphasis, code spans, links (inline links and autolinks), backslash
/// escapes and character references. Block syntax (list and quote markers,
/// indented code, headings) is not looked for and stays literal text, and
/// white space is kept exactly as written. Images show their description as
/// plain text; inline HTML stays literal text.
///
/// Usage:
///   for (const auto& run : SummaryRendererMarkdown::parse("Read **this** [now](https://a.example)"))
///       ... run.text, run.strong, run.link ...
namespace SummaryRendererMarkdown {

/// A stretch of visible text with the inline constructs it lies inside.
struct Run {
    QString text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    /// The destination of the link the run lies in, as written (escapes resolved).
    std::optional<QString> link;

    bool operator==(const Run&) const = default;
};

/// The runs of `line` in order; adjacent runs never share all attributes.
/// An empty line gives no runs.
QList<Run> parse(const QString& line);

} // namespace SummaryRendererMarkdown
