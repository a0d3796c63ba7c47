#pragma once

#include <QIcon>
#include <QWidget>

class AudioPlayer;
class QListWidget;
class VideoLibrary;

/// The first column: the library's four filters. Selecting a row sets the
/// library's filter, and the selected row follows the filter.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    SidebarView(VideoLibrary& library, AudioPlayer& player, QWidget* parent = nullptr);

    QListWidget* filterList() const { return m_list; }

private:
    void showFilter();
    QIcon filterIcon(const QString& symbol) const;

    VideoLibrary& m_library;
    QListWidget* m_list;
};
