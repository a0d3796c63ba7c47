#include "views/list/VideoRowsView.h"

VideoRowsView::VideoRowsView(QWidget* parent)
    : QListView(parent)
{
    setResizeMode(QListView::Fixed);
    setUniformItemSizes(false);
}

void VideoRowsView::doItemsLayout()
{
    m_laidOutWidth = viewport()->width();
    emit aboutToLayOutRows();
    QListView::doItemsLayout();
    emit rowsLaidOut();
}

void VideoRowsView::updateGeometries()
{
    QListView::updateGeometries();
    // Showing or hiding the scroll bar changes the width too; the layout waits
    // for the end of this turn, so the rows are laid out once at the final width.
    if (viewport()->width() != m_laidOutWidth) {
        m_laidOutWidth = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

void VideoRowsView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The list view would lay every row out again for any change of data;
    // only a row whose height changed needs that.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (laidOutHeight(row) != sizeHintForIndex(model()->index(row, 0, rootIndex())).height()) {
            scheduleDelayedItemsLayout();
            return;
        }
    }
}

int VideoRowsView::laidOutHeight(int row) const
{
    const QModelIndex index = model()->index(row, 0, rootIndex());
    const QModelIndex next = model()->index(row + 1, 0, rootIndex());
    // The last row's height is not kept apart from the list's; lay out again.
    return next.isValid() ? rectForIndex(next).top() - rectForIndex(index).top() : -1;
}

QModelIndexList VideoRowsView::rowsOnScreen() const
{
    QModelIndexList rows;
    const QRect area = viewport()->rect();
    for (QModelIndex index = indexAt(area.topLeft()); index.isValid(); index = index.sibling(index.row() + 1, 0)) {
        if (visualRect(index).top() > area.bottom())
            break;
        rows.append(index);
    }
    return rows;
}
