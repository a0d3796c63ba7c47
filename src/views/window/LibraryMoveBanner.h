#pragma once

#include <QFrame>

class QProgressBar;
class VideoLibrary;

/// The strip across the main window while the library folder moves: it says
/// so and how far the copy has got, since the library takes no changes
/// until the move has ended. Hidden otherwise.
class LibraryMoveBanner : public QFrame
{
    Q_OBJECT
public:
    explicit LibraryMoveBanner(VideoLibrary& library, QWidget* parent = nullptr);

    QProgressBar* progressBar() const { return m_bar; }

private:
    void refresh();

    VideoLibrary& m_library;
    QProgressBar* m_bar;
};
