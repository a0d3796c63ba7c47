#include "views/list/VideoRowList.h"

VideoRowList::VideoRowList(QWidget* parent)
    : QListView(parent)
{
    setResizeMode(QListView::Fixed);
    setUniformItemSizes(false);
}

void VideoRowList::doItemsLayout()
{
    m_laidOutWidth = viewport()->width();
    QListView::doItemsLayout();
    emit rowsLaidOut();
}

void VideoRowList::updateGeometries()
{
    QListView::updateGeometries();
    // Showing or hiding the scroll bar changes the width too; the layout waits
    // for the end of this turn, so the rows are laid out once at the final width.
    if (viewport()->width() != m_laidOutWidth) {
        m_laidOutWidth = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

QModelIndexList VideoRowList::rowsOnScreen() const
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
