#pragma once

#include <QFont>

/// `base` at a size in pixels (the views' sizes are logical pixels) and a weight.
QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight);
