#pragma once

#include <QStyledItemDelegate>

/// Draws a sidebar filter row as usual and its count as a trailing badge:
/// the number in the secondary colour, or in the selection's text colour on
/// a selected row; a count of 0 shows no badge.
class SidebarRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    /// The item data role that holds a row's count.
    static constexpr int countRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
