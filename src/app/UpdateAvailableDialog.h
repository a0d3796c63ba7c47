#pragma once

#include "platform/net/UpdateCheckResult.h"

#include <QDialog>

class QPushButton;
class ReleaseNotesView;

/// The window of a newer release: its version against the running one, its
/// release notes, and a button that opens its download page in the browser.
class UpdateAvailableDialog : public QDialog
{
    Q_OBJECT
public:
    static inline const QString heading = QStringLiteral("A new version of Skimwell is available!");

    UpdateAvailableDialog(const UpdateCheckResult& result, const QString& currentVersion, QWidget* parent = nullptr);

    QPushButton* downloadButton() const { return m_download; }
    QPushButton* closeButton() const { return m_close; }
    ReleaseNotesView* notesView() const { return m_notes; }

    /// The release's notes, else a link to where they are published.
    static QString notesHtml(const UpdateCheckResult& result);

private:
    AppcastItem m_item;
    ReleaseNotesView* m_notes;
    QPushButton* m_download;
    QPushButton* m_close;
};
