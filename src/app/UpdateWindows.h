#pragma once

#include "platform/net/UpdateCheckResult.h"

#include <QObject>
#include <QPointer>

class QProgressDialog;
class QWidget;
class SoftwareUpdater;

/// The updater's windows: "Checking for updates…" while a check runs (its
/// "Cancel" stops the check), then one window for the outcome: "You're up to
/// date.", the newer release (UpdateAvailableDialog), or the error. At most one
/// outcome window is open; a new check replaces it.
class UpdateWindows : public QObject
{
    Q_OBJECT
public:
    static inline const QString upToDateText = QStringLiteral("You're up to date.");
    static inline const QString failedText = QStringLiteral("Skimwell couldn't check for updates.");

    UpdateWindows(SoftwareUpdater& updater, QWidget* parentWindow, QObject* parent = nullptr);
    ~UpdateWindows() override;

    QProgressDialog* progressWindow() const;
    /// The open outcome window, if any.
    QWidget* resultWindow() const { return m_result; }

private:
    void showProgress();
    void closeProgress();
    void showResult(const UpdateCheckResult& result);
    QWidget* makeResultWindow(const UpdateCheckResult& result);

    SoftwareUpdater& m_updater;
    QPointer<QWidget> m_parentWindow;
    QPointer<QProgressDialog> m_progress;
    QPointer<QWidget> m_result;
};
