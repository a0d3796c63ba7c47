#pragma once

#include <QFont>

/// The windows' type scale: every text a view sets a font on takes it from
/// here, by role, so the few sizes live in one place. Sizes are logical pixels.
///
///   label->setFont(TypeScale::caption());
///   title->setFont(TypeScale::title(TypeScale::TitleSize::item));
namespace TypeScale {

/// Titles are bold: a screen's or an empty area's title, the item header's
/// title and the welcome screen's name.
enum class TitleSize { screen, item, welcome };
QFont title(TitleSize size = TitleSize::screen);

/// Running text, and at a heavier weight a headline or a row's title.
QFont body(QFont::Weight weight = QFont::Normal);

/// Secondary lines, from the largest: a subtitle (the item header's
/// description line, 12.5), a callout (toasts, notices), a caption (help
/// lines, explanations, row details), a small caption (check boxes, hints)
/// and the tiny text of a thumbnail's badge.
enum class CaptionSize { subtitle, callout, regular, small, badge };
QFont caption(CaptionSize size = CaptionSize::regular, QFont::Weight weight = QFont::Normal);

/// Monospaced text: a path, a transcript's times, a thumbnail's duration.
enum class MonospaceSize { regular, time, badge };
QFont monospace(MonospaceSize size = MonospaceSize::regular);

} // namespace TypeScale
