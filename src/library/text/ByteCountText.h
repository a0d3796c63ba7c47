#pragma once

#include <QString>

/// Byte counts as the desktop's file manager shows file sizes: decimal units
/// (1 kB = 1,000 bytes), one decimal, in the user's locale; a single byte is
/// "1 byte".
namespace ByteCountText {

QString text(qint64 bytes);

} // namespace ByteCountText
