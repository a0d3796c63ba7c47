#pragma once

#include <QString>

/// Byte counts as the windows show them: decimal units (1 kB = 1,000
/// bytes), one decimal, in the user's locale; the same words as the
/// library's own messages.
namespace ByteFigure {

QString text(qint64 bytes);

} // namespace ByteFigure
