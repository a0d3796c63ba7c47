#pragma once

#include <QColor>

class QPalette;
class QWidget;

/// The few colours the windows use beside the widget palette: the system's
/// accent and the secondary and faint text levels, taken from the palette of
/// the widget that draws them (so they follow a dark theme), and the fixed
/// status colours.
namespace ViewPalette {

/// The palette's accent as it is: for fills under the selection's text colour.
QColor accent(const QWidget* widget);

/// The contrast ratio (as the web's accessibility guidelines count it) the
/// accent keeps as text or a mark against what is behind it: a little above
/// the guidelines' 4.5 for text, so that the soft edges of small text and
/// thin symbols reach 4.5 and 3 too.
constexpr double accentContrast = 5.5;
/// The contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor& a, const QColor& b);
/// `top` laid over the opaque `below`.
QColor over(const QColor& top, const QColor& below);
/// The accent as text or a mark on `background`: the palette's accent, moved
/// toward the palette's text colour only as far as it must to reach
/// accentContrast (a dark theme's accent is often too dark to read on its
/// window, a light theme's often too light).
QColor accentOn(const QPalette& palette, const QColor& background);
/// The same on the widget's own background.
QColor accentOn(const QWidget* widget);
/// Any colour as text or a mark on `background`, moved as accentOn() moves
/// the accent: a status colour keeps its hue and reaches accentContrast.
QColor readableOn(const QColor& colour, const QPalette& palette, const QColor& background);
/// The warning orange as text on the widget's own background (the fixed
/// orange is under 2:1 on a light window).
QColor orangeOn(const QWidget* widget);
/// The failure red as text on `background` (the fixed red is about 3.3:1
/// on a light window): failed rows and the settings panes' error notes.
QColor redOn(const QPalette& palette, const QColor& background);
/// The same on the widget's own background.
QColor redOn(const QWidget* widget);
/// Text that ranks below the main text (kind labels, dates, hints).
QColor secondary(const QWidget* widget);
/// The faintest level: tracks and steps not yet reached.
QColor quaternary(const QWidget* widget);

/// Text and marks drawn on a selected row (the selection is accent-coloured).
QColor onSelection(const QWidget* widget);
/// Secondary text on a selected row.
QColor secondaryOnSelection(const QWidget* widget);
/// The faintest level on a selected row.
QColor quaternaryOnSelection(const QWidget* widget);

/// Draws `widget`'s text in `colour`, whichever text role it paints with
/// (a label inside an item view's viewport paints with the view's role).
void setTextColour(QWidget* widget, const QColor& colour);

inline QColor green() { return QColor(52, 199, 89); }
inline QColor red() { return QColor(255, 59, 48); }
inline QColor orange() { return QColor(255, 149, 0); }
inline QColor yellow() { return QColor(255, 204, 0); }
/// The failure colour where it sits on the selection.
inline QColor lightRed() { return QColor(255, 228, 226); }

} // namespace ViewPalette
