/*
 * Builds the pane's controls and keeps them in step with two shared objects. A user's choice is
 * written to AppSettings, whose change signals lead back to showStoredValues(), so the controls
 * are filled from what is stored. The downloader's signals lead to showDownloaderState(), which
 * reads the whole state afresh each time instead of tracking single changes. Work on the
 * executable runs in tasks that hold a guarded pointer to the installer and nothing of the pane.
 */
#include "views/settings/TranscriptionSettingsView.h"

#include "library/folder/LibraryLocation.h"
#include "library/settings/AppSettings.h"
#include "library/settings/ModelCatalogue.h"
#include "platform/tasks/TaskHandle.h"
#include "services/download/YtDlpInstaller.h"
#include "views/settings/SettingsNote.h"
#include "views/settings/SettingsRow.h"
#include "views/widgets/DisplayPath.h"
#include "views/widgets/ViewPalette.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Selects the entry whose data is `value`; none when no entry has it.
void selectData(QComboBox& picker, const QString& value)
{
    // Keeps the picker's signals quiet while a stored value is shown. findData() gives -1 for an
    // unknown value, and setCurrentIndex() takes that as no selection.
    const QSignalBlocker quiet(picker);
    picker.setCurrentIndex(picker.findData(value));
}

} // namespace

TranscriptionSettingsView::TranscriptionSettingsView(AppSettings& settings, YtDlpInstaller& installer,
                                                     QWidget* parent)
    : SettingsPane(parent)
    , m_settings(settings)
    , m_installer(installer)
    , m_captions(new QCheckBox(QStringLiteral("Use YouTube captions when available")))
    , m_whisperModel(new QComboBox)
    , m_channel(new QComboBox)
    , m_checkForUpdates(new QPushButton(QStringLiteral("Check for Updates")))
    , m_spinner(new QProgressBar)
    , m_installed(new SettingsNote)
    , m_outcome(new SettingsNote)
{
    auto* captionsLine = new QHBoxLayout;
    captionsLine->setContentsMargins(SettingsRow::controlIndent, 0, 0, 0);
    captionsLine->addWidget(m_captions);
    column().addLayout(captionsLine);
    column().addWidget(new SettingsNote(
        QStringLiteral("A video that already has English captions skips downloading and transcribing entirely. "
                       "Turn off to always transcribe with Whisper.")));

    m_whisperModel->setAccessibleName(QStringLiteral("Whisper model"));
    // The id goes along as the item's data and is what gets stored, so the setting depends neither
    // on the name shown nor on the order of the entries.
    for (const ModelCatalogue::Choice& model : ModelCatalogue::speechModels())
        m_whisperModel->addItem(model.name, model.id);
    column().addWidget(new SettingsRow(QStringLiteral("Whisper model:"), m_whisperModel));
    column().addWidget(new SettingsNote(QStringLiteral("Models download on first use and are cached in %1.")
                                            .arg(DisplayPath::abbreviatingHome(LibraryLocation::supportDirectory()))));

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setContentsMargins(0, 6, 0, 6);
    column().addWidget(divider);

    // Also fills the channel picker, so it has to run before showStoredValues() looks up the
    // stored channel there.
    column().addWidget(makeChannelRow());
    column().addWidget(m_installed);
    column().addWidget(new SettingsNote(QStringLiteral(
        "yt-dlp fetches audio and captions from YouTube. Stable is tested; Nightly gets fixes for YouTube changes "
        "days or weeks sooner — switch to it if downloads suddenly start failing. Master is every push and can "
        "regress. Changing the channel switches the installed copy right away.")));
    column().addWidget(m_outcome);
    column().addStretch(1);

    // toggled() is also emitted when code changes the box, which is why showStoredValues() blocks
    // it.
    connect(m_captions, &QCheckBox::toggled, this, [this](bool on) { m_settings.setPreferYouTubeCaptions(on); });
    // activated() is emitted only for a choice by the user, not when selectData() sets the index.
    connect(m_whisperModel, &QComboBox::activated, this,
            [this](int index) { m_settings.setWhisperModel(m_whisperModel->itemData(index).toString()); });
    connect(m_channel, &QComboBox::activated, this, &TranscriptionSettingsView::pickChannel);
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] {
        // Not tied to the pane: it runs to its end when the window closes.
        TaskHandle::start([installer = QPointer(&m_installer)](std::stop_token) -> QCoro::Task<> {
            if (installer)
                co_await installer->checkForUpdates();
        });
    });

    connect(&m_settings, &AppSettings::preferYouTubeCaptionsChanged, this, &TranscriptionSettingsView::showStoredValues);
    connect(&m_settings, &AppSettings::whisperModelChanged, this, &TranscriptionSettingsView::showStoredValues);
    connect(&m_settings, &AppSettings::ytDlpChannelChanged, this, &TranscriptionSettingsView::showStoredValues);
    // The braced list deduces a single type, so a signal added here must have the same signature
    // as the others.
    for (auto signal : {&YtDlpInstaller::versionChanged, &YtDlpInstaller::installedChannelChanged,
                        &YtDlpInstaller::isUpdatingChanged, &YtDlpInstaller::lastUpdateChanged})
        connect(&m_installer, signal, this, &TranscriptionSettingsView::showDownloaderState);

    // The connections report later changes only, so the present state is shown once here, after
    // the pickers have their entries.
    showStoredValues();
    showDownloaderState();
}

QWidget* TranscriptionSettingsView::makeChannelRow()
{
    m_channel->setAccessibleName(QStringLiteral("yt-dlp channel"));
    m_channel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // pickChannel() turns the raw value kept as item data back into a channel.
    for (YtDlpChannel channel : allYtDlpChannels)
        m_channel->addItem(displayName(channel), rawValue(channel));

    // Equal limits of 0 turn the bar into a busy indicator, since no fraction of the update is
    // known here.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 12);

    auto* row = new SettingsRow(QStringLiteral("yt-dlp:"), {m_channel, m_checkForUpdates, m_spinner});
    return row;
}

// Shows what the installer holds at once and does not wait for the task; a version that changes
// later arrives through versionChanged().
void TranscriptionSettingsView::appeared()
{
    showDownloaderState();
    // Reads the installed version when the service holds none yet.
    TaskHandle::start([installer = QPointer(&m_installer)](std::stop_token) -> QCoro::Task<> {
        // The guarded pointer is null if the installer was destroyed before the task got here.
        if (installer)
            co_await installer->loadVersionIfNeeded();
    });
}

// Runs when any one of the three settings changes and fills all three controls again, which is
// harmless because nothing is written back.
void TranscriptionSettingsView::showStoredValues()
{
    {
        // Without the blocker, showing a value would emit toggled() and store it again.
        const QSignalBlocker quiet(m_captions);
        m_captions->setChecked(m_settings.preferYouTubeCaptions());
    }
    selectData(*m_whisperModel, m_settings.whisperModel());
    const std::optional<YtDlpChannel> channel = m_settings.chosenYtDlpChannel();
    selectData(*m_channel, channel ? rawValue(*channel) : QString());
}

// Depends only on the installer's present state, so it may be called at any time and in any order
// with the signals that lead to it.
void TranscriptionSettingsView::showDownloaderState()
{
    const bool updating = m_installer.isUpdating();
    // Neither control can ask for another update while one is running.
    m_channel->setEnabled(!updating);
    m_checkForUpdates->setEnabled(!updating);
    m_spinner->setVisible(updating);

    // Three cases: a known version is shown in full, an executable whose version is not known is
    // only said to be installed, and otherwise the line tells when it will be fetched.
    if (const std::optional<QString> version = m_installer.versionDescription())
        m_installed->setText(QStringLiteral("Installed: ") + *version);
    else if (m_installer.isInstalled())
        m_installed->setText(QStringLiteral("Installed."));
    else
        m_installed->setText(QStringLiteral("Not downloaded yet — fetched the first time you add a video."));

    const std::optional<YtDlpUpdateOutcome> outcome = m_installer.lastUpdate();
    // Without a last update the line is hidden, so it takes no room in the column.
    m_outcome->setVisible(outcome.has_value());
    if (outcome) {
        m_outcome->setText(outcome->message);
        // The colour is passed for both results, since the same note is reused and a success may
        // follow a failure shown in red.
        m_outcome->setColour(outcome->isError ? ViewPalette::redOn(m_outcome) : QColor());
    }
}

void TranscriptionSettingsView::pickChannel(int index)
{
    const std::optional<YtDlpChannel> picked = ytDlpChannelFromRawValue(m_channel->itemData(index).toString());
    // activated() also comes when the user picks the entry that is already current; returning here
    // avoids a needless update. With no channel stored the comparison fails, so a first choice
    // goes through.
    if (!picked || m_settings.chosenYtDlpChannel() == picked)
        return;
    m_settings.setYtDlpChannel(*picked);
    // The service reads the channel just stored.
    TaskHandle::start([installer = QPointer(&m_installer)](std::stop_token) -> QCoro::Task<> {
        if (installer)
            co_await installer->updateIfInstalled();
    });
}
