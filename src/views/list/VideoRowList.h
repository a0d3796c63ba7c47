#pragma once

#include <QListView>

/// The item list's view. Its painted rows are as wide as the list: a new
/// width lays them out again (titles and status lines wrap anew), while a
/// new height only shows more or fewer rows.
class VideoRowList : public QListView
{
    Q_OBJECT
public:
    explicit VideoRowList(QWidget* parent = nullptr);

    void doItemsLayout() override;
    /// The rows that show on screen now, from the top.
    QModelIndexList rowsOnScreen() const;

signals:
    /// Every row has its rectangle again.
    void rowsLaidOut();

protected:
    void updateGeometries() override;

private:
    int m_laidOutWidth = -1;
};
