/*
 * Lays out the window for a newer release from an UpdateCheckResult. notesHtml() picks the notes
 * or a link to them, the notes view parses that HTML, and the notes section is hidden when no
 * readable text comes out. The item is copied, so the download button still has its address when
 * it is clicked, after the constructor's argument may be gone.
 */
#include "app/UpdateAvailableDialog.h"

#include "app/ReleaseNotesView.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UpdateAvailableDialog::UpdateAvailableDialog(const UpdateCheckResult& result, const QString& currentVersion,
                                             QWidget* parent)
    : QDialog(parent)
    , m_item(result.item)
    , m_notes(new ReleaseNotesView(this))
{
    setObjectName(QStringLiteral("updateAvailableWindow"));
    setWindowTitle(QStringLiteral("Software Update"));

    auto* title = new QLabel(heading, this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // Scaled from the label's own font, so 10 pt becomes 12 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    auto* versions = new QLabel(QStringLiteral("Skimwell %1 is now available — you have %2.")
                                    .arg(m_item.displayVersion, currentVersion),
                                this);
    versions->setObjectName(QStringLiteral("versionLine"));
    versions->setWordWrap(true);

    auto* notesTitle = new QLabel(QStringLiteral("Release Notes:"), this);
    QFont notesFont = notesTitle->font();
    notesFont.setBold(true);
    notesTitle->setFont(notesFont);
    m_notes->setHtml(notesHtml(result));
    m_notes->setMinimumSize(420, 220);
    // Judged on the parsed text, so HTML that holds only tags or blanks counts as no notes.
    const bool hasNotes = !m_notes->toPlainText().trimmed().isEmpty();
    notesTitle->setVisible(hasNotes);
    m_notes->setVisible(hasNotes);

    auto* buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    m_download = buttons->addButton(QStringLiteral("Open Download Page"), QDialogButtonBox::AcceptRole);
    m_download->setDefault(true);
    connect(m_download, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(m_item.downloadURL);
        accept();
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(versions);
    layout->addSpacing(6);
    layout->addWidget(notesTitle);
    // The only stretch in the layout: extra height goes to the notes while they are shown.
    layout->addWidget(m_notes, 1);
    layout->addWidget(buttons);
}

QString UpdateAvailableDialog::notesHtml(const UpdateCheckResult& result)
{
    // Notes of nothing but white space count as missing, and the link takes their place.
    if (!result.releaseNotes.trimmed().isEmpty())
        return result.releaseNotes;
    const QUrl& link = result.item.releaseNotesURL;
    if (link.isEmpty())
        return {};
    // The address lands in a quoted attribute and in visible text, so it is percent-encoded and
    // then escaped; an ampersand between two query fields becomes an entity.
    const QString address = link.toString(QUrl::FullyEncoded).toHtmlEscaped();
    // One arg() call fills both places in a single pass, so a percent sequence in the address,
    // such as %20, is not taken for a placeholder.
    return QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(address);
}
