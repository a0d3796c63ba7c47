#pragma once

#include <QString>

namespace TextTrimming {

/// Removes spaces and tabs (the Unicode space separators and the tab, not
/// line breaks) from both ends of `text`.
QString trimmedSpacesAndTabs(const QString& text);

} // namespace TextTrimming
