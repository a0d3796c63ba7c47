#pragma once

#include <QColor>

class QWidget;

/// The few colours the windows use beside the widget palette: the system's
/// accent and the secondary and faint text levels, taken from the palette of
/// the widget that draws them, and the fixed status colours.
namespace ViewPalette {

QColor accent(const QWidget* widget);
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
