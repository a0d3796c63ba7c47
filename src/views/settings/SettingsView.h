#pragma once

#include <QWidget>

class AppSettings;
class LocalServerModelList;
class QTabBar;
class QVBoxLayout;
class StorageSettingsView;
class SummarizationSettingsView;
class TranscriptionSettingsView;
class VideoLibrary;
class YtDlpInstaller;

/// The settings window: a tab bar over the summarization, transcription and
/// storage panes, 480 px wide and as high as the pane shown. The application
/// makes it when it is first asked for and keeps it; closing it (also with
/// Escape or Ctrl+W) only hides it.
/// Every pane binds to the library's settings object. The window keeps one
/// height, that of the tallest pane (with its tallest set of rows), so it
/// neither grows nor jumps as panes and providers change.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int windowWidth = 480;
    enum Tab { summarization, transcription, storage };

    /// The transcription pane shows `installer`, the summarization pane `localModels`.
    SettingsView(VideoLibrary& library, YtDlpInstaller& installer, LocalServerModelList& localModels,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    /// Shows the window, over its owner (SecondaryWindow) when it was closed,
    /// or brings it to the front when it is open.
    void present();

    QTabBar& tabBar() const { return *m_tabBar; }
    QWidget& currentPane() const { return *m_panes.at(m_current); }
    QWidget& pane(Tab tab) const { return *m_panes.at(tab); }
    SummarizationSettingsView& summarizationPane() const { return *m_summarization; }
    TranscriptionSettingsView& transcriptionPane() const { return *m_transcription; }
    StorageSettingsView& storagePane() const { return *m_storage; }

protected:
    bool event(QEvent* event) override;

private:
    QWidget* makeStoragePane();
    void showPane(int index);
    void fitHeight();
    /// The tab bar and the margins around the pane.
    int chromeHeight() const;
    int tallestPaneHeight() const;

    VideoLibrary& m_library;
    QTabBar* m_tabBar;
    QVBoxLayout* m_paneArea;
    SummarizationSettingsView* m_summarization;
    TranscriptionSettingsView* m_transcription;
    StorageSettingsView* m_storage = nullptr;
    QList<QWidget*> m_panes;
    int m_current = -1;
    /// The window's one height: the tallest pane's, growing only when a pane outgrows it.
    int m_stableHeight = 0;
};
