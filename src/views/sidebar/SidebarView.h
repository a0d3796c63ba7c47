#pragma once

#include <QWidget>

class AudioPlayer;
class AudioPlayerBar;
class QFrame;
class QLabel;
class QListWidget;
class QToolButton;
class VideoLibrary;

/// The first column: the library's four filters with their counts, and a
/// footer with the player bar (while an item is loaded in the player), the
/// Settings button and a one-line summary of the library. Selecting a row
/// sets the library's filter and the selected row follows the filter; with
/// no row selected the filter goes back to "Videos". Counts and the summary
/// follow the library's counts, which move only when an item enters or leaves
/// a filter or the transcribed duration changes.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    SidebarView(VideoLibrary& library, AudioPlayer& player, QWidget* parent = nullptr);

    /// "3 items · 1.5 h transcribed": every item, and the stored durations of
    /// those with a transcript.
    QString librarySummary() const;

    QListWidget* filterList() const { return m_list; }
    QLabel* sectionHeader() const { return m_header; }
    /// The player bar while an item is loaded, else none.
    AudioPlayerBar* playerBar() const { return m_playerBar; }
    QToolButton* settingsButton() const { return m_settings; }
    QLabel* summaryLabel() const { return m_summary; }

signals:
    /// The Settings button: bring up the settings window.
    void settingsRequested();

private:
    QWidget* makeFooter();
    void showFilter();
    void selectionChanged();
    void refreshCounts();
    void showPlayer();

    VideoLibrary& m_library;
    AudioPlayer& m_player;
    QLabel* m_header;
    QListWidget* m_list;
    QFrame* m_playerDivider = nullptr;
    QWidget* m_playerBox = nullptr;
    AudioPlayerBar* m_playerBar = nullptr;
    QToolButton* m_settings = nullptr;
    QLabel* m_summary = nullptr;
};
