#pragma once

// The colour a push button is drawn filled with, as it shows on screen.

#include <QImage>
#include <QPushButton>

/// The colour just inside the button's leading edge, half-way down.
inline QColor buttonFill(QPushButton& button)
{
    const QImage image = button.grab().toImage();
    return image.pixelColor(int(4 * image.devicePixelRatio()), image.height() / 2);
}
