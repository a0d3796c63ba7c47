#pragma once

#include "views/detail/DetailTab.h"
#include "views/detail/DetailViewAccessories.h"
#include "views/detail/ItemHeaderView.h"
#include "views/detail/TabContentStack.h"
#include "views/detail/Toast.h"

#include <QEasingCurve>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class AudioPlayer;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QToolButton;
class SummaryTabView;
class ToastView;
class ToolOverflowRow;
class TranscriptTabView;
class VideoItem;
class VideoLibrary;

/// The detail pane for one selected item: a toolbar (tab picker, text size,
/// star, copy, "Magic Copy", the web page, feedback), the header, and the
/// Summary or the Transcript tab. Made for one item and discarded when the
/// selection moves, so a new item always opens on the Summary tab.
///
/// A time stamp clicked in the summary switches to the Transcript tab and
/// hands it the moment as a seek target, which the transcript consumes once.
/// The copy commands confirm themselves with a toast that slides and fades
/// in and goes after 2 s.
class ItemDetailView : public QWidget
{
    Q_OBJECT
public:
    using Badge = ItemHeaderView::Badge;

    static constexpr int toastDurationMs = 2000;

    ItemDetailView(VideoLibrary& library, std::shared_ptr<VideoItem> item, AudioPlayer& player,
                   DetailViewAccessories accessories = {}, QWidget* parent = nullptr);

    const std::shared_ptr<VideoItem>& item() const { return m_item; }

    DetailTab tab() const { return m_tab; }
    void setTab(DetailTab tab);
    std::optional<double> seekTarget() const { return m_seekTarget; }
    /// The summary's seek callback: the Transcript tab, at `seconds`.
    void seekToTranscript(double seconds);

    /// Copies the current tab's text: the transcript's lines or the summary's Markdown.
    void copyCurrentTab();
    /// Copies the summary prompt with the transcript, for a chat assistant.
    void copyWithPrompt();
    void showToast(const QString& message);
    std::optional<Toast> toast() const { return m_toast; }
    /// Hides the toast; what the toast's timer does after its 2 s.
    void hideToast();
    const QTimer& toastTimer() const { return m_toastTimer; }
    ToastView* toastView() const { return m_toastView; }

    ItemHeaderView* header() const { return m_header; }
    /// The shown tab's content.
    SummaryTabView* summaryTab() const;
    TranscriptTabView* transcriptTab() const;

    QToolButton* summaryTabButton() const { return m_summaryButton; }
    QToolButton* transcriptTabButton() const { return m_transcriptButton; }
    QToolButton* starButton() const { return m_star; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* magicCopyButton() const { return m_magicCopy; }
    QToolButton* webButton() const { return m_web; }
    /// The row of the item's buttons, with its "More" menu for those that do not fit.
    ToolOverflowRow* toolRow() const { return m_tools; }
    /// The text-size control while the Summary tab shows one.
    QWidget* textSizeControl() const { return m_textSizeControl; }
    /// The width at which the toolbar keeps the buttons kept on the bar (the
    /// star) beside "More", by the metrics of the style in use.
    int toolbarKeepingWidth() const;

signals:
    void settingsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeToolbar();
    QToolButton* makeToolButton(const QString& objectName);
    void showTabContent();
    void refreshToolbar();
    void refreshStar();
    void refreshCopyCommands();
    void refreshSourceLink();
    void placeToast();
    QPoint toastPosition() const;
    void animateToast(const QPoint& from, const QPoint& to, qreal fromOpacity, qreal toOpacity, int durationMs,
                      QEasingCurve::Type slideCurve);

    VideoLibrary& m_library;
    std::shared_ptr<VideoItem> m_item;
    AudioPlayer& m_player;
    DetailViewAccessories m_accessories;
    DetailTab m_tab = DetailTab::summary;
    std::optional<double> m_seekTarget;
    std::optional<Toast> m_toast;

    /// The item's buttons after the picker; what does not fit goes behind "More".
    ToolOverflowRow* m_tools = nullptr;
    QWidget* m_toolbar = nullptr;
    QToolButton* m_summaryButton = nullptr;
    QToolButton* m_transcriptButton = nullptr;
    QPointer<QWidget> m_textSizeControl;
    QToolButton* m_star = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_magicCopy = nullptr;
    QToolButton* m_web = nullptr;
    ItemHeaderView* m_header;
    // Only the selected tab's content exists; each switch makes it afresh.
    TabContentStack<DetailTab>* m_tabs;
    QPointer<SummaryTabView> m_summaryTab;
    QPointer<TranscriptTabView> m_transcriptTab;
    ToastView* m_toastView;
    QParallelAnimationGroup* m_toastMotion;
    QPropertyAnimation* m_toastSlide;
    QPropertyAnimation* m_toastFade;
    QTimer m_toastTimer;
};
