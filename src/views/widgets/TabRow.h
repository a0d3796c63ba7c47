#pragma once

#include <QWidget>

/// The box of a tab picker's TabButtons, which assistive technology reads as
/// a page tab list.
class TabRow : public QWidget
{
    Q_OBJECT
public:
    explicit TabRow(QWidget* parent = nullptr);
};
