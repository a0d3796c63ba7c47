/*
 * Lets the base class paint the row, then draws the number found under countRole over its right
 * end. Rows also get a minimum height.
 */
#include "views/sidebar/SidebarRowDelegate.h"

#include "views/widgets/TypeScale.h"

#include <QPainter>

namespace {

constexpr int badgeInset = 10;
constexpr int rowHeight = 26;

} // namespace

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // A row without the role yields 0 and so gets no badge.
    const int count = index.data(countRole).toInt();
    if (count <= 0)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected)
        colour.setAlphaF(0.55f);
    // The view uses the same painter for other rows, so the font and pen must be put back.
    painter->save();
    painter->setFont(TypeScale::caption(TypeScale::CaptionSize::callout));
    painter->setPen(colour);
    // A row that ends at 200 has its number end at 190.
    painter->drawText(option.rect.adjusted(0, 0, -badgeInset, 0), Qt::AlignRight | Qt::AlignVCenter,
                      QString::number(count));
    painter->restore();
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A floor, not a fixed height: a larger font keeps the height it needs.
    size.setHeight(qMax(size.height(), rowHeight));
    return size;
}
