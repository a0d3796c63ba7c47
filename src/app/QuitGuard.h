#pragma once

#include <QObject>
#include "library/VideoLibrary.h"

#include <QPointer>

#include <functional>

class QMessageBox;
class VideoItem;


/// Asks before the application quits while an item is being downloaded,
/// transcribed or summarised, or while the library is being moved, and
/// cancels that work when the user quits anyway; a move is settled (its copy
/// undone, or its removal stopped once the new place is remembered) before
/// the process goes on to end, so nothing runs on after the event loop. Every way of quitting asks it first: the Quit command, closing the
/// main window, a termination signal and the session's logout.
class QuitGuard : public QObject
{
    Q_OBJECT
public:
    static inline const QString informativeText = QStringLiteral("If you quit now, the work in progress is lost.");
    static inline const QString cancelTitle = QStringLiteral("Cancel");
    static inline const QString quitAnywayTitle = QStringLiteral("Quit Anyway");
    static inline const QString moveMessage = QStringLiteral("The library is still being moved.");
    static inline const QString moveInformativeText =
        QStringLiteral("If you quit now, the move is cancelled and the library stays where it is.");

    explicit QuitGuard(QObject* parent = nullptr);

    /// The library to guard, set when the main window comes on screen; held weakly.
    void setLibrary(VideoLibrary* library);
    VideoLibrary* library() const { return m_library; }

    /// The alert's message for `item`: “Title” is still transcribing.
    static QString message(const VideoItem& item);
    /// Whether the application may quit now. Shows the alert application-modally
    /// while an item is processing or the library is moving; "Quit Anyway"
    /// cancels every unfinished item's processing and the move first. A
    /// request made while the alert is open is refused.
    bool shouldTerminate();

private:
    /// Runs the alert; answers whether the user chose "Quit Anyway".
    bool askToQuit(const QString& text, const QString& informative);

    QPointer<VideoLibrary> m_library;
    bool m_isAsking = false;
};
