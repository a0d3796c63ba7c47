#pragma once

#include <QListView>
#include <QPersistentModelIndex>

#include <functional>

/// A list whose rows are widgets, made only for the rows on screen and a
/// screenful either side of it: scrolling makes the rows that come near and
/// deletes those left far behind, so a list of ten thousand rows costs about
/// what its visible part does. The delegate sizes rows without a widget.
///
///   list->setRowFactory([](const QModelIndex& index) { return new RowView(index); });
class RowWidgetList : public QListView
{
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget*(const QModelIndex&)>;

    explicit RowWidgetList(QWidget* parent = nullptr);

    void setRowFactory(RowFactory factory);
    /// No row is lower than this; it bounds how many widgets a screenful takes
    /// while the rows have not been laid out yet.
    void setMinimumRowHeight(int height) { m_minimumRowHeight = height; }
    /// The row widgets that exist now, with their rows.
    QList<std::pair<QModelIndex, QWidget*>> rowWidgets() const;

    void doItemsLayout() override;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    void updateRowWidgets();
    /// The last laid-out row that starts at or above `y` of the viewport, else row 0.
    int rowAt(int y) const;

    RowFactory m_factory;
    QList<QPersistentModelIndex> m_rowsWithWidgets;
    int m_minimumRowHeight = 1;
    bool m_isUpdating = false;
};
