#pragma once

#include <QString>

/// The desktop's clipboard, as the windows write it.
namespace Pasteboard {

/// Clears the clipboard, then puts `text` on it as one plain string.
void setPlainString(const QString& text);
/// The clipboard's plain text, if it holds any.
QString plainString();

} // namespace Pasteboard
