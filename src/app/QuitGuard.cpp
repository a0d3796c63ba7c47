/*
 * Decides whether the application may end: at once when there is no library or it is idle,
 * otherwise only after the user agrees. shouldTerminate chooses the text, askToQuit shows it and
 * waits, and agreement stops the work before true is returned. The dialog runs its own event loop,
 * so m_isAsking and a second check of m_library cover what may happen meanwhile.
 */
#include "app/QuitGuard.h"

#include "library/VideoLibrary.h"

#include <QMessageBox>
#include <QPushButton>

QuitGuard::QuitGuard(QObject* parent)
    : QObject(parent)
{
}

void QuitGuard::setLibrary(VideoLibrary* library)
{
    m_library = library;
}

QString QuitGuard::message(const VideoItem& item)
{
    QString step;
    switch (item.stage().kind()) {
    case VideoItemStage::Kind::downloading:
        step = QStringLiteral("downloading");
        break;
    case VideoItemStage::Kind::transcribing:
        step = QStringLiteral("transcribing");
        break;
    default:
        step = QStringLiteral("being summarized");
        break;
    }
    // Both values are filled in one pass, so a title containing %2 stays intact. The title Talk
    // while downloading gives “Talk” is still downloading.
    return QStringLiteral("\u201C%1\u201D is still %2.").arg(item.title(), step);
}

bool QuitGuard::shouldTerminate()
{
    // A further quit request while the dialog is open is refused without opening another.
    if (m_isAsking)
        return false;
    if (!m_library)
        return true;
    const VideoLibrary::ItemPointer item = m_library->currentProcessingItem();
    if (!item && !m_library->isRelocating())
        return true;
    // With both an item and a move under way, the text names the item, but agreement stops both.
    if (!askToQuit(item ? message(*item) : moveMessage, item ? informativeText : moveInformativeText))
        return false;
    if (m_library) {
        m_library->cancelProcessing();
        // A move's copy is undone, or its removal stopped, before the process
        // ends: nothing is left working on the library's files.
        m_library->abandonRelocation();
    }
    return true;
}

bool QuitGuard::askToQuit(const QString& text, const QString& informative)
{
    QMessageBox alert;
    alert.setObjectName(QStringLiteral("quitGuardAlert"));
    alert.setWindowTitle(QStringLiteral("Skimwell"));
    alert.setIcon(QMessageBox::Warning);
    alert.setText(text);
    alert.setInformativeText(informative);
    QPushButton* cancel = alert.addButton(cancelTitle, QMessageBox::RejectRole);
    QPushButton* quit = alert.addButton(quitAnywayTitle, QMessageBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("quitAnywayButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter and Escape both choose Cancel, so quitting takes a deliberate choice.
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.setWindowModality(Qt::ApplicationModal);

    m_isAsking = true;
    alert.exec();
    m_isAsking = false;
    return alert.clickedButton() == quit;
}
