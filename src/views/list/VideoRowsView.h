#pragma once

#include <QListView>

/// The QListView of the item list's painted rows (the panel around it is
/// VideoListPanel). The rows are as wide as the list: a new
/// width lays them out again (titles and status lines wrap anew), while a
/// new height only shows more or fewer rows, and a changed row lays them out
/// again only when its height changed.
class VideoRowsView : public QListView
{
    Q_OBJECT
public:
    explicit VideoRowsView(QWidget* parent = nullptr);

    void doItemsLayout() override;
    /// The rows that show on screen now, from the top.
    QModelIndexList rowsOnScreen() const;

signals:
    /// Every row is about to be sized and placed again.
    void aboutToLayOutRows();
    /// Every row has its rectangle again.
    void rowsLaidOut();

protected:
    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    /// The height `row` was laid out with; -1 when that is not known.
    int laidOutHeight(int row) const;

    int m_laidOutWidth = -1;
};
