/*
 * Keeps widgets on the rows near the viewport and on no others. Layout, scrolling and geometry
 * changes each run the base class first and then updateRowWidgets(), which finds the range of rows
 * with rowAt(), drops widgets outside it and asks the factory for the ones lacking.
 * m_rowsWithWidgets records which rows have one, so the cleanup need not walk the whole model.
 */
#include "views/list/RowWidgetList.h"

#include <QScrollBar>

#include <algorithm>

RowWidgetList::RowWidgetList(QWidget* parent)
    : QListView(parent)
{
}

void RowWidgetList::setRowFactory(RowFactory factory)
{
    // Rows that already have a widget keep it; the new factory serves those made from now on.
    m_factory = std::move(factory);
    updateRowWidgets();
}

QList<std::pair<QModelIndex, QWidget*>> RowWidgetList::rowWidgets() const
{
    QList<std::pair<QModelIndex, QWidget*>> result;
    for (const QPersistentModelIndex& index : m_rowsWithWidgets) {
        if (QWidget* widget = index.isValid() ? indexWidget(index) : nullptr)
            result.append({index, widget});
    }
    return result;
}

void RowWidgetList::doItemsLayout()
{
    QListView::doItemsLayout();
    updateRowWidgets();
}

void RowWidgetList::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    updateRowWidgets();
}

void RowWidgetList::updateGeometries()
{
    QListView::updateGeometries();
    updateRowWidgets();
}

int RowWidgetList::rowAt(int y) const
{
    // Rows are laid out from the top: while a layout is pending the laid-out
    // ones are a run from row 0, and a row below them has no rectangle yet.
    int low = 0;
    int high = model()->rowCount(rootIndex()) - 1;
    while (low < high) {
        // Rounds up so that the search ends: with low 3 and high 4, rounding down would give 3
        // again and `low = middle` would change nothing.
        const int middle = (low + high + 1) / 2;
        const QRect rect = visualRect(model()->index(middle, 0, rootIndex()));
        if (rect.isValid() && rect.top() <= y)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

void RowWidgetList::updateRowWidgets()
{
    // Setting row widgets can lead back into the overrides above; the flag turns such nested calls
    // away while the list of rows is being changed.
    if (m_isUpdating || !m_factory || !model())
        return;
    m_isUpdating = true;
    // Forgets rows that left the model or lost their widget before the remaining indexes are
    // compared with the new range.
    m_rowsWithWidgets.removeIf([this](const QPersistentModelIndex& index) {
        return !index.isValid() || !indexWidget(index);
    });
    const int rows = model()->rowCount(rootIndex());
    const int reach = viewport()->height();
    const int first = rows == 0 ? 0 : rowAt(-reach);
    // A cap for when rowAt() cannot tell: a viewport 600 high with rows of at least 40 gives 3 *
    // 600 / 40 + 1 = 46 rows past the first. The max() keeps a height of 0 from dividing by zero.
    const int most = 3 * reach / std::max(m_minimumRowHeight, 1) + 1;
    const int last = rows == 0 ? -1 : std::min(rowAt(viewport()->height() + reach), first + most);

    m_rowsWithWidgets.removeIf([&](const QPersistentModelIndex& index) {
        if (index.row() >= first && index.row() <= last)
            return false;
        // Setting null makes Qt delete the row's old widget.
        setIndexWidget(index, nullptr);
        return true;
    });
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (indexWidget(index))
            continue;
        setIndexWidget(index, m_factory(index));
        m_rowsWithWidgets.append(index);
    }
    m_isUpdating = false;
}
