/*
 * Changes a copy, so the base's family and style carry over.
 */
#include "views/widgets/PixelFont.h"

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}
