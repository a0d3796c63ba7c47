/*
 * Follows the updater's signals with a progress window and then an outcome window. A started check
 * clears whatever is open and shows the progress; a finished one closes the progress and shows the
 * outcome. Both windows delete themselves when closed and may also go with their parent window, so
 * they are held by QPointer, which turns null and makes a later delete harmless.
 */
#include "app/UpdateWindows.h"

#include "app/UpdateAvailableDialog.h"
#include "platform/net/SoftwareUpdater.h"

#include <QMessageBox>
#include <QProgressDialog>

UpdateWindows::UpdateWindows(SoftwareUpdater& updater, QWidget* parentWindow, QObject* parent)
    : QObject(parent)
    , m_updater(updater)
    , m_parentWindow(parentWindow)
{
    connect(&m_updater, &SoftwareUpdater::checkStarted, this, &UpdateWindows::showProgress);
    connect(&m_updater, &SoftwareUpdater::checkFinished, this, &UpdateWindows::showResult);
}

UpdateWindows::~UpdateWindows()
{
    delete m_progress;
    delete m_result;
}

QProgressDialog* UpdateWindows::progressWindow() const
{
    return m_progress;
}

void UpdateWindows::showProgress()
{
    delete m_result;
    closeProgress();
    // A minimum and maximum of 0 give a busy indicator, with no percentage.
    m_progress = new QProgressDialog(QStringLiteral("Checking for updates…"), QStringLiteral("Cancel"), 0, 0, m_parentWindow);
    m_progress->setObjectName(QStringLiteral("updateProgressWindow"));
    m_progress->setWindowTitle(QStringLiteral("Software Update"));
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog does not reset or close itself on reaching its maximum; closeProgress() decides
    // when it goes.
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    m_progress->setWindowModality(Qt::NonModal);
    // QProgressDialog emits canceled() when its window is closed as well as for its button, so
    // either one stops the check.
    connect(m_progress, &QProgressDialog::canceled, &m_updater, &SoftwareUpdater::cancelCheck);
    connect(m_progress, &QProgressDialog::canceled, m_progress, &QWidget::close);
    m_progress->show();
}

void UpdateWindows::closeProgress()
{
    if (!m_progress)
        return;
    // Closing it ourselves is no request to stop the check.
    m_progress->disconnect(&m_updater);
    // The link from canceled() to close() goes too, because close() emits canceled() and would
    // otherwise call itself again.
    m_progress->disconnect(m_progress);
    m_progress->close();
    // Deletion on close is deferred to the event loop, so the pointer would still name the closed
    // dialog; it is cleared here so that a new one can take its place.
    m_progress = nullptr;
}

void UpdateWindows::showResult(const UpdateCheckResult& result)
{
    closeProgress();
    // A result that arrives without a checkStarted before it can still find the previous outcome
    // window open.
    delete m_result;
    m_result = makeResultWindow(result);
    if (!m_result)
        return;
    m_result->setAttribute(Qt::WA_DeleteOnClose);
    m_result->show();
    m_result->raise();
    m_result->activateWindow();
}

// The window is returned hidden; showResult() makes it delete itself on close and brings it
// forward. An outcome the switch does not name gives null, and nothing is shown.
QWidget* UpdateWindows::makeResultWindow(const UpdateCheckResult& result)
{
    const QString title = QStringLiteral("Software Update");
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::updateAvailable:
        return new UpdateAvailableDialog(result, m_updater.currentVersion(), m_parentWindow);
    case UpdateCheckResult::Outcome::upToDate: {
        auto* box = new QMessageBox(QMessageBox::Information, title, upToDateText, QMessageBox::Ok, m_parentWindow);
        box->setObjectName(QStringLiteral("upToDateWindow"));
        box->setInformativeText(
            QStringLiteral("Skimwell %1 is the newest version available.").arg(m_updater.currentVersion()));
        box->setWindowModality(Qt::NonModal);
        return box;
    }
    case UpdateCheckResult::Outcome::failed: {
        auto* box = new QMessageBox(QMessageBox::Warning, title, failedText, QMessageBox::Ok, m_parentWindow);
        box->setObjectName(QStringLiteral("updateErrorWindow"));
        box->setInformativeText(result.errorMessage);
        box->setWindowModality(Qt::NonModal);
        return box;
    }
    }
    return nullptr;
}
