#include "views/widgets/ProminentButton.h"

#include <QPushButton>

void ProminentButton::apply(QPushButton& button, Size size, int horizontalPadding)
{
    const bool large = size == Size::large;
    // The large size is taller and a little rounder; both keep the label's font.
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
                       " border-radius: %1px; padding: %2px %3px; }"
                       "QPushButton:disabled { background: palette(mid); color: palette(window); }")
            .arg(large ? 7 : 6)
            .arg(large ? 8 : 5)
            .arg(horizontalPadding));
}
