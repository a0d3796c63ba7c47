#pragma once

#include "library/folder/RelocationPlan.h"
#include "views/settings/StorageSizes.h"
#include "views/sheets/RelocationConfirmationSheet.h"
#include "views/sheets/RelocationProgressSheet.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class EmptyStateView;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class StorageFolderRow;
class VideoLibrary;

/// The settings window's "Storage" pane: where the library, its downloaded
/// audio, the on-device summary model, the speech models and the downloader
/// live and how much room each takes; deleting audio and the summary model;
/// moving the library, adopting a library elsewhere or going back to the
/// default folder. While the library folder is missing it shows only an
/// empty state.
///
/// Sizes are measured off the main thread each time the pane is shown and
/// after every change it makes; only the latest measurement is applied.
class StorageSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit StorageSettingsView(VideoLibrary& library, QWidget* parent = nullptr);
    StorageSettingsView(VideoLibrary& library, StorageSizes::Computation computation, QWidget* parent = nullptr);
    ~StorageSettingsView() override;

    /// The most height the pane can need at `width`, with every row that may
    /// come and go shown (the settings window keeps one height).
    int tallestHeight(int width);

    /// The folders measured now: none without a library folder.
    std::optional<StorageFolders> folders() const;

    // The pane's actions.
    void refreshSizes();
    void deleteFinishedAudio();
    void deleteSummaryModel();
    void revealFolder(const std::optional<QUrl>& folder);
    /// A folder chosen with "Change…".
    void handleFolderPick(const QUrl& folder);
    /// "Use Default": plans a change to the default library folder.
    void useDefaultLocation();
    void planRelocation(const QUrl& destination);

    // What the pane shows, for the window and its tests.
    bool isShowingMissingFolder() const;
    StorageFolderRow* libraryRow() const { return m_libraryRow; }
    StorageFolderRow* mediaRow() const { return m_mediaRow; }
    StorageFolderRow* summaryModelRow() const { return m_summaryModelRow; }
    StorageFolderRow* speechModelRow() const { return m_speechModelRow; }
    StorageFolderRow* downloaderRow() const { return m_downloaderRow; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* useDefaultButton() const { return m_useDefault; }
    QLabel* busyCaption() const { return m_busyCaption; }
    QCheckBox* keepAudioToggle() const { return m_keepAudio; }
    QPushButton* deleteAudioButton() const { return m_deleteAudio; }
    QPushButton* deleteSummaryModelButton() const { return m_deleteSummaryModel; }
    EmptyStateView* missingFolderView() const { return m_missing; }
    QFileDialog* folderPicker() const { return m_picker; }
    RelocationConfirmationSheet* confirmationSheet() const { return m_confirmation; }
    RelocationProgressSheet* progressSheet() const { return m_progress; }
    QMessageBox* errorAlert() const { return m_alert; }
    /// The figures last applied; empty until the first measurement ends.
    const StorageSizes::Figures& sizes() const { return m_sizes; }

signals:
    /// A measurement's figures were applied.
    void sizesApplied();
    /// A move started from the pane has ended, whatever its outcome.
    void moveEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildContent();
    QLabel* caption(const QString& text);
    QWidget* divider();
    void refreshView();
    void updateLayout();
    void updateFolders();
    void updateButtons();
    void updateProgressSheet();
    void handleRootChange();
    void applySizes(const StorageSizes::Figures& figures);
    void presentFolderPicker();
    void presentConfirmation(const RelocationPlan& plan);
    void confirm(const RelocationPlan& plan);
    void adoptExistingLibrary(const RelocationPlan& plan);
    void startMove(const RelocationPlan& plan);
    void showError(const QString& message);

    VideoLibrary& m_library;
    StorageSizes::Computation m_computation;
    StorageSizes::Figures m_sizes;
    qint64 m_reclaimableBytes = 0;
    /// Counts measurements started; a result is applied only when it belongs to the latest.
    quint64 m_sizeGeneration = 0;
    std::optional<QUrl> m_lastRoot;

    QStackedLayout* m_layouts;
    EmptyStateView* m_missing;
    QWidget* m_content;
    StorageFolderRow* m_libraryRow;
    QPushButton* m_change;
    QPushButton* m_useDefault;
    QLabel* m_busyCaption;
    StorageFolderRow* m_mediaRow;
    QCheckBox* m_keepAudio;
    QPushButton* m_deleteAudio;
    StorageFolderRow* m_summaryModelRow;
    QPushButton* m_deleteSummaryModel;
    StorageFolderRow* m_speechModelRow;
    StorageFolderRow* m_downloaderRow;

    QPointer<QFileDialog> m_picker;
    QPointer<RelocationConfirmationSheet> m_confirmation;
    QPointer<RelocationProgressSheet> m_progress;
    QPointer<QMessageBox> m_alert;
};
