#pragma once

#include "views/widgets/EmptyStateView.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

class ElidingLabel;
class QLabel;
class QPushButton;
class VideoLibrary;

/// What the window shows while the remembered library folder cannot be
/// found, its manifest could not be read, or it is open elsewhere: the
/// folder's path, why, and three ways out (quit, locate the folder, which
/// reads it again, switch to the default folder), as an empty state.
class LibraryUnavailableView : public EmptyStateView
{
    Q_OBJECT
public:
    LibraryUnavailableView(VideoLibrary& library, const QString& lastKnownPath, QWidget* parent = nullptr);

    /// The path as shown, the home folder written as "~".
    QString shownPath() const;
    /// A picked folder: reconnects the library there, or shows why not.
    void handleFolderPick(const QUrl& folder);

    QPushButton* quitButton() const { return m_quit; }
    QPushButton* defaultFolderButton() const { return m_useDefault; }
    QPushButton* locateButton() const { return m_locate; }
    ElidingLabel* pathLabel() const { return m_path; }
    QLabel* explanationLabel() const { return m_explanation; }
    QFileDialog* folderPicker() const { return m_picker; }
    QMessageBox* errorAlert() const { return m_alert; }

signals:
    /// "Quit": the application's ordinary quit request.
    void quitRequested();

private:
    /// The texts for why the folder is unavailable, and its path.
    void showReason();
    void presentFolderPicker();
    void showError(const QString& message);

    VideoLibrary& m_library;
    QString m_lastKnownPath;
    ElidingLabel* m_path;
    QLabel* m_explanation = nullptr;
    QPushButton* m_quit;
    QPushButton* m_useDefault;
    QPushButton* m_locate;
    QPointer<QFileDialog> m_picker;
    QPointer<QMessageBox> m_alert;
};
