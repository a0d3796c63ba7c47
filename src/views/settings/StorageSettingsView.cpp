/*
 * Shows the library's folders with their sizes and drives deletions and moves, leaving the file
 * work to the library and its helpers. Signals from the library end in `refreshView`,
 * `updateButtons` or `updateProgressSheet`, which read the state afresh instead of trusting a
 * signal's arguments. Sizes take a slower path: `refreshSizes` starts a measurement and
 * `applySizes` later stores the figures that the rows and buttons draw from. A change of location
 * runs from a chosen folder through a plan and a confirmation sheet to either adoption or a move.
 * Sheets and alerts delete themselves on closing, so they are held through guarded pointers.
 */
#include "views/settings/StorageSettingsView.h"

#include "library/folder/LibraryLocation.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/FolderReveal.h"
#include "platform/files/SafeRemoval.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/TaskHandle.h"
#include "views/settings/SettingsPane.h"
#include "views/settings/StorageFolderRow.h"
#include "views/sheets/RelocationConfirmationSheet.h"
#include "views/sheets/RelocationProgressSheet.h"
#include "views/widgets/ByteFigure.h"
#include "views/widgets/EmptyStateView.h"
#include "views/widgets/FolderPicker.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString alertTitle = QStringLiteral("Can't Change the Library Folder");

} // namespace

StorageSettingsView::StorageSettingsView(VideoLibrary& library, QWidget* parent)
    : StorageSettingsView(library, StorageSizes::inBackground(), parent)
{
}

StorageSettingsView::StorageSettingsView(VideoLibrary& library, StorageSizes::Computation computation,
                                         QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_computation(std::move(computation))
    , m_lastRoot(library.rootURL())
    , m_layouts(new QStackedLayout(this))
    , m_missing(new EmptyStateView(this))
{
    setObjectName(QStringLiteral("storageSettingsView"));
    m_missing->setObjectName(QStringLiteral("missingFolderView"));
    m_missing->setContent(QStringLiteral("externaldrive.badge.questionmark"), QStringLiteral("Library Folder Not Found"),
                          QStringLiteral("Resolve the library location in the main window first."));
    m_missing->setMinimumHeight(200);
    // Must come before the connections and the first refresh below, which use the rows and buttons
    // made here.
    m_content = buildContent();
    m_layouts->addWidget(m_content);
    m_layouts->addWidget(m_missing);

    // Both signals may follow from one change of root. That is harmless, as `refreshView` compares
    // the root with the last one seen and measures only when it differs.
    connect(&m_library, &VideoLibrary::rootUnavailablePathChanged, this, &StorageSettingsView::refreshView);
    connect(&m_library.itemList(), &LibraryItems::listReset, this, &StorageSettingsView::refreshView);
    connect(&m_library, &VideoLibrary::mayStartOrEditChanged, this, &StorageSettingsView::updateButtons);
    connect(&m_library, &VideoLibrary::isProcessingChanged, this, &StorageSettingsView::updateButtons);
    connect(&m_library, &VideoLibrary::migrationProgressChanged, this, &StorageSettingsView::updateProgressSheet);
    connect(&m_library.settings(), &AppSettings::keepDownloadedAudioChanged, this, [this](bool keep) {
        // Without the blocker, `setChecked` would emit `toggled`, whose handler writes the value
        // back to the settings it just came from.
        const QSignalBlocker blocker(m_keepAudio);
        m_keepAudio->setChecked(keep);
    });
    // `m_lastRoot` already holds the current root, so this fills in folders and buttons without
    // starting a measurement; the first one waits for `showEvent`.
    refreshView();
}

StorageSettingsView::~StorageSettingsView() = default;

// Layout.

QWidget* StorageSettingsView::buildContent()
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("storageContent"));
    m_libraryRow = new StorageFolderRow(QStringLiteral("Library"), content);
    m_change = new QPushButton(QStringLiteral("Change…"), content);
    m_useDefault = new QPushButton(QStringLiteral("Use Default"), content);
    m_busyCaption = caption(QStringLiteral("Wait for the current item to finish before moving the library."));
    m_mediaRow = new StorageFolderRow(QStringLiteral("Downloaded audio"), content);
    m_keepAudio = new QCheckBox(QStringLiteral("Keep downloaded audio"), content);
    m_deleteAudio = new QPushButton(content);
    m_summaryModelRow = new StorageFolderRow(QStringLiteral("Summary model (on-device)"), content);
    m_deleteSummaryModel = new QPushButton(content);
    m_speechModelRow = new StorageFolderRow(QStringLiteral("Whisper models (transcription)"), content);
    m_downloaderRow = new StorageFolderRow(QStringLiteral("yt-dlp"), content);

    m_change->setObjectName(QStringLiteral("changeButton"));
    m_useDefault->setObjectName(QStringLiteral("useDefaultButton"));
    m_keepAudio->setObjectName(QStringLiteral("keepAudioToggle"));
    m_deleteAudio->setObjectName(QStringLiteral("deleteAudioButton"));
    m_deleteSummaryModel->setObjectName(QStringLiteral("deleteSummaryModelButton"));
    // Set before `toggled` is connected below, so showing the stored value does not write it
    // again.
    m_keepAudio->setChecked(m_library.settings().keepDownloadedAudio());

    auto* locationButtons = new QHBoxLayout;
    locationButtons->setSpacing(8);
    locationButtons->addWidget(m_change);
    locationButtons->addWidget(m_useDefault);
    locationButtons->addStretch(1);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addWidget(m_libraryRow);
    column->addLayout(locationButtons);
    column->addWidget(caption(QStringLiteral(
        "Your videos, podcasts, transcripts and summaries. Whisper models stay in the data folder.")));
    column->addWidget(m_busyCaption);
    column->addWidget(divider());
    column->addWidget(m_mediaRow);
    column->addWidget(m_keepAudio);
    column->addWidget(caption(QStringLiteral("Kept audio lets an item be re-transcribed without re-downloading. When "
                                             "off, each download is deleted as soon as transcription succeeds.")));
    column->addWidget(m_deleteAudio, 0, Qt::AlignLeft);
    column->addWidget(divider());
    column->addWidget(m_summaryModelRow);
    column->addWidget(caption(QStringLiteral("Downloaded automatically the first time the Built-In provider writes a "
                                             "summary. Deleting it just means the next summary re-downloads it.")));
    column->addWidget(m_deleteSummaryModel, 0, Qt::AlignLeft);
    column->addWidget(divider());
    column->addWidget(m_speechModelRow);
    column->addWidget(m_downloaderRow);
    column->addStretch(1);

    // Each row passes its own folder along with the signal, so one slot serves them all.
    for (StorageFolderRow* row : {m_libraryRow, m_mediaRow, m_summaryModelRow, m_speechModelRow, m_downloaderRow})
        connect(row, &StorageFolderRow::revealRequested, this, &StorageSettingsView::revealFolder);
    connect(m_change, &QPushButton::clicked, this, &StorageSettingsView::presentFolderPicker);
    connect(m_useDefault, &QPushButton::clicked, this, &StorageSettingsView::useDefaultLocation);
    connect(m_keepAudio, &QCheckBox::toggled, this,
            [this](bool keep) { m_library.settings().setKeepDownloadedAudio(keep); });
    connect(m_deleteAudio, &QPushButton::clicked, this, &StorageSettingsView::deleteFinishedAudio);
    connect(m_deleteSummaryModel, &QPushButton::clicked, this, &StorageSettingsView::deleteSummaryModel);
    return content;
}

// The label starts as a child of the pane; adding it to the column's layout hands it over to the
// content widget, which then owns it.
QLabel* StorageSettingsView::caption(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setFont(TypeScale::caption());
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    ViewPalette::setTextColour(label, ViewPalette::secondary(this));
    return label;
}

QWidget* StorageSettingsView::divider()
{
    // 6 of padding above and below the line, on top of the column's spacing.
    auto* holder = new QWidget(this);
    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(line);
    return holder;
}

// What is shown.

void StorageSettingsView::refreshView()
{
    // The steps build on the library's state, not on each other's results. After a change of root,
    // the rows take the new paths at once but keep the figures last applied until the new
    // measurement arrives.
    updateLayout();
    handleRootChange();
    updateFolders();
    updateButtons();
}

void StorageSettingsView::updateLayout()
{
    m_layouts->setCurrentWidget(m_library.isRootUnavailable() ? static_cast<QWidget*>(m_missing) : m_content);
}

bool StorageSettingsView::isShowingMissingFolder() const
{
    return m_layouts->currentWidget() == m_missing;
}

void StorageSettingsView::handleRootChange()
{
    // A missing root is remembered too. If the root goes from A to none and back to A, with a
    // refresh at each step, the return counts as a change and the folders are measured again.
    const std::optional<QUrl> root = m_library.rootURL();
    if (root == m_lastRoot)
        return;
    m_lastRoot = root;
    refreshSizes();
}

void StorageSettingsView::updateFolders()
{
    m_libraryRow->setFolder(m_library.rootURL());
    m_mediaRow->setFolder(m_library.mediaFolderURL());
    m_summaryModelRow->setFolder(LibraryLocation::mlxModelsDirectory());
    m_speechModelRow->setFolder(LibraryLocation::modelsDirectory());
    m_downloaderRow->setFolder(LibraryLocation::binDirectory());
    const auto figure = [this](const QString& key) -> std::optional<qint64> {
        // `value()` alone would give 0 for a key not yet measured, and the row would claim an
        // empty folder instead of showing the dash.
        if (!m_sizes.contains(key))
            return std::nullopt;
        return m_sizes.value(key);
    };
    m_libraryRow->setSize(figure(StorageSizes::library));
    m_mediaRow->setSize(figure(StorageSizes::media));
    m_summaryModelRow->setSize(figure(StorageSizes::summaryModels));
    m_speechModelRow->setSize(figure(StorageSizes::models));
    m_downloaderRow->setSize(figure(StorageSizes::bin));
}

void StorageSettingsView::updateButtons()
{
    // Moving, deleting audio and deleting the summary model each have their own condition:
    // `mayStart()`, `mayEdit()` and not processing. Call this after any change to those, to
    // `m_sizes` or to `m_reclaimableBytes`.
    const bool processing = m_library.isProcessing();
    m_change->setEnabled(m_library.mayStart());
    m_useDefault->setEnabled(m_library.mayStart());
    m_useDefault->setVisible(!m_library.isDefaultLocation());
    m_busyCaption->setVisible(processing);

    m_deleteAudio->setText(
        QStringLiteral("Delete Audio for Finished Items (%1)").arg(ByteFigure::text(m_reclaimableBytes)));
    m_deleteAudio->setEnabled(m_reclaimableBytes != 0 && m_library.mayEdit());

    // Counts as 0 until a measurement has been applied, which keeps the button disabled until
    // there is known to be something to delete.
    const qint64 summaryModelBytes = m_sizes.value(StorageSizes::summaryModels, 0);
    m_deleteSummaryModel->setText(
        QStringLiteral("Delete Summary Model (%1)").arg(ByteFigure::text(summaryModelBytes)));
    m_deleteSummaryModel->setEnabled(summaryModelBytes != 0 && !processing);
}

int StorageSettingsView::tallestHeight(int width)
{
    // Shows the two rows that come and go, measures, then lets `updateButtons` set their
    // visibility from the library's state again. The content is measured even while the
    // missing-folder view is the one on screen.
    m_useDefault->setVisible(true);
    m_busyCaption->setVisible(true);
    const int tallest = SettingsPane::neededHeight(*m_content, width);
    updateButtons();
    return tallest;
}

void StorageSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshSizes();
}

// Sizes.

std::optional<StorageFolders> StorageSettingsView::folders() const
{
    // Both are needed: with either one missing there is nothing to measure, and `refreshSizes`
    // leaves the present figures alone.
    const std::optional<QUrl> root = m_library.rootURL();
    const std::optional<QUrl> media = m_library.mediaFolderURL();
    if (!root || !media)
        return std::nullopt;
    // The values follow the member order of `StorageFolders`. Four of them are plain URLs of the
    // same type, so a swap would compile and put sizes on the wrong rows.
    return StorageFolders{LibraryLocation::mlxModelsDirectory(), *root, *media, LibraryLocation::modelsDirectory(),
                          LibraryLocation::binDirectory()};
}

void StorageSettingsView::refreshSizes()
{
    const std::optional<StorageFolders> measured = folders();
    if (!measured)
        return;
    // Asked of the library directly and not part of the background measurement, so the audio
    // button is up to date before the folder sizes are.
    m_reclaimableBytes = m_library.reclaimableAudioBytes();
    updateButtons();

    // Two calls in a row take, say, 4 and 5. If 5 finishes first it is applied; when 4 ends later
    // it no longer equals `m_sizeGeneration` and is dropped.
    const quint64 generation = ++m_sizeGeneration;
    // One watcher for each measurement, so that overlapping ones do not replace each other's
    // future. As a child of the pane it goes away with it, and a late result then reaches nobody.
    // The result count is checked because a future may finish without a result to read.
    auto* watcher = new QFutureWatcher<StorageSizes::Figures>(this);
    connect(watcher, &QFutureWatcher<StorageSizes::Figures>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // An older, slower measurement never replaces the figures of a newer one.
        if (generation == m_sizeGeneration && watcher->future().resultCount() > 0)
            applySizes(watcher->future().result());
    });
    // Set only after connecting, so a computation that hands back a finished future is still
    // noticed.
    watcher->setFuture(m_computation(*measured));
}

void StorageSettingsView::applySizes(const StorageSizes::Figures& figures)
{
    // Stored before the updates, which both read it. The signal comes last, so its receivers find
    // the rows and buttons already showing the new figures.
    m_sizes = figures;
    updateFolders();
    updateButtons();
    emit sizesApplied();
}

// Actions.

void StorageSettingsView::revealFolder(const std::optional<QUrl>& folder)
{
    if (folder)
        FolderReveal::reveal(*folder);
}

void StorageSettingsView::deleteFinishedAudio()
{
    // The order matters: the audio goes first, the changed manifest is written next, and only then
    // are the sizes and the reclaimable amount read again.
    m_library.reclaimDownloadedAudio();
    // The items' manifest changed with their audio: measure the folder as written.
    m_library.flushSaves();
    refreshSizes();
}

void StorageSettingsView::deleteSummaryModel()
{
    // Only the on-device folder inside the speech-model folder goes, never
    // what a link in its place points to.
    SafeRemoval::removeInside(LibraryLocation::modelsDirectory().toLocalFile(),
                              LibraryLocation::mlxModelsDirectory().toLocalFile());
    refreshSizes();
}

void StorageSettingsView::presentFolderPicker()
{
    // A second click does nothing while a picker exists. The guarded pointer becomes null when the
    // dialog is destroyed, which lets a later click open a new one.
    if (m_picker)
        return;
    m_picker = FolderPicker::open(this, QStringLiteral("libraryFolderPicker"),
                                  [this](const QUrl& folder) { handleFolderPick(folder); });
}

void StorageSettingsView::handleFolderPick(const QUrl& folder)
{
    planRelocation(folder);
}

void StorageSettingsView::useDefaultLocation()
{
    // The default folder may not exist yet, so it is made before the plan looks at it.
    const QUrl folder = LibraryLocation::defaultRootURL();
    // A folder that cannot be made is refused by planning as "not a folder".
    QDir().mkpath(folder.toLocalFile());
    planRelocation(folder);
}

void StorageSettingsView::planRelocation(const QUrl& destination)
{
    // Planning reports an unsuitable destination by throwing, and the exception's text becomes the
    // alert. Nothing is moved here; that waits for the sheet to be accepted.
    try {
        presentConfirmation(m_library.planRelocation(destination));
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    }
}

void StorageSettingsView::presentConfirmation(const RelocationPlan& plan)
{
    // Only one plan can await an answer. Rejecting the older sheet does not emit `accepted`, so
    // its plan is never carried out.
    if (m_confirmation)
        m_confirmation->reject();
    auto* sheet = new RelocationConfirmationSheet(plan, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The plan is captured by value, since the reference passed in need not last until the user
    // answers.
    connect(sheet, &QDialog::accepted, this, [this, plan] { confirm(plan); });
    m_confirmation = sheet;
    sheet->open();
}

void StorageSettingsView::confirm(const RelocationPlan& plan)
{
    // The plan already says whether the destination is a library to switch to or a place to move
    // the present one to; nothing is decided anew here.
    if (plan.adoptExisting)
        adoptExistingLibrary(plan);
    else
        startMove(plan);
}

void StorageSettingsView::adoptExistingLibrary(const RelocationPlan& plan)
{
    // The library does nothing when an item started processing meanwhile.
    m_library.adoptExistingLibrary(plan.destination);
    refreshSizes();
}

void StorageSettingsView::startMove(const RelocationPlan& plan)
{
    // A move can outlast both the pane and the library, so the coroutine holds guarded pointers
    // and tests each before using it: the library before starting, the pane after the wait.
    TaskHandle::start([library = QPointer(&m_library), self = QPointer(this),
                       plan](std::stop_token) -> QCoro::Task<> {
        if (!library)
            co_return;
        // Keeps the message until the pane is known to be alive. It stays empty after success and
        // after a cancellation, and then no alert appears.
        std::optional<QString> failure;
        try {
            co_await library->startRelocation(plan);
        } catch (const CancellationError&) {
            // Cancelling is the user's own choice: nothing to say.
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        if (failure)
            self->showError(*failure);
        // Reached after success, failure and cancellation alike, so the rows show what is on disk
        // now and `moveEnded` reports the end in each case.
        self->refreshSizes();
        emit self->moveEnded();
    });
}

void StorageSettingsView::updateProgressSheet()
{
    // The library's progress alone decides whether a sheet is needed: the first value opens one,
    // later values update it, and no value finishes it.
    const std::optional<double> progress = m_library.migrationProgress();
    if (!progress) {
        if (m_progress)
            m_progress->finish();
        return;
    }
    if (!m_progress) {
        auto* sheet = new RelocationProgressSheet(this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Only passes the request on. The sheet stays until the library reports that there is no
        // progress any more.
        connect(sheet, &RelocationProgressSheet::cancelRequested, this, [this] { m_library.cancelRelocation(); });
        m_progress = sheet;
        sheet->open();
    }
    m_progress->setProgress(*progress);
}

void StorageSettingsView::showError(const QString& message)
{
    // A newer error takes the place of one still open; the older alert deletes itself on closing.
    if (m_alert)
        m_alert->close();
    auto* alert = new QMessageBox(QMessageBox::Warning, alertTitle, message, QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("relocationAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // The title shows in the window's title bar and as the alert's own heading.
    alert->setText(alertTitle);
    // The constructor put the message in the main text, which the heading has just replaced, so it
    // goes here instead.
    alert->setInformativeText(message);
    m_alert = alert;
    // `open()` returns at once, so the caller, such as the end of a move, carries on while the
    // alert is up.
    alert->open();
}
