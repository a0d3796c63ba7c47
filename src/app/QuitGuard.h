#pragma once

#include <QObject>
#include "library/VideoLibrary.h"

#include <QPointer>

#include <functional>

class QMessageBox;
class VideoItem;


/// Asks before the application quits while an item is being downloaded,
/// transcribed or summarised, and cancels that work when the user quits
/// anyway. Every way of quitting asks it first: the Quit command, closing the
/// main window, a termination signal and the session's logout.
class QuitGuard : public QObject
{
    Q_OBJECT
public:
    static inline const QString informativeText = QStringLiteral("If you quit now, the work in progress is lost.");
    static inline const QString cancelTitle = QStringLiteral("Cancel");
    static inline const QString quitAnywayTitle = QStringLiteral("Quit Anyway");

    explicit QuitGuard(QObject* parent = nullptr);

    /// The library to guard, set when the main window comes on screen; held weakly.
    void setLibrary(VideoLibrary* library);
    VideoLibrary* library() const { return m_library; }

    /// The alert's message for `item`: “Title” is still transcribing.
    static QString message(const VideoItem& item);
    /// Whether the application may quit now. Shows the alert application-modally
    /// while an item is processing; "Quit Anyway" cancels every unfinished item's
    /// processing first. A request made while the alert is open is refused.
    bool shouldTerminate();

private:
    QPointer<VideoLibrary> m_library;
    bool m_isAsking = false;
};
