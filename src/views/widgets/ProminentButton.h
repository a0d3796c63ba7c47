#pragma once

class QPushButton;

/// The prominent button look: filled with the accent colour, its label in
/// the selection's text colour, greyed while disabled. Give the button's
/// symbol that text colour too (`QPalette::HighlightedText`).
namespace ProminentButton {

enum class Size { regular, large };

void apply(QPushButton& button, Size size = Size::regular, int horizontalPadding = 14);

} // namespace ProminentButton
