#pragma once

#include <QString>

/// Release notes made safe to show. A feed's notes are HTML of any size and
/// any nesting, and a text view lays out deeply nested HTML in time that grows
/// far faster than the text; so the notes are shown as flat rich text: one
/// paragraph per block of the original, headings in bold, list items with a
/// bullet and http(s) links kept, every other tag dropped, entities decoded
/// and the text cut after `maximumCharacters`. One pass over the input;
/// nothing nests in the result.
namespace ReleaseNotesText {

inline constexpr qsizetype maximumCharacters = 20'000;

/// The flat HTML of `html`: a sequence of <p> elements holding text, <b> and
/// <a href> only.
QString flattened(const QString& html);

} // namespace ReleaseNotesText
