#pragma once

#include <QToolButton>

/// One segment of a tab picker (a TabRow): a checkable tool button that
/// assistive technology reads as a page tab, selected while it is checked.
class TabButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TabButton(const QString& text, QWidget* parent = nullptr);
};
