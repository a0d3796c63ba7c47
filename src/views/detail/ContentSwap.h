#pragma once

class QLayout;
class QWidget;

namespace ContentSwap {

/// Puts `replacement` into `layout` in place of `current` (which may be null)
/// and makes it current. The old view is deleted later: it may be the sender
/// of what changed the item (a retry click).
void replace(QLayout& layout, QWidget*& current, QWidget* replacement);

} // namespace ContentSwap
