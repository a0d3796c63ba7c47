#pragma once

#include "views/transcript/TranscriptViewList.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class AppSettings;
class AudioPlayer;
class QCheckBox;
class QPropertyAnimation;
class QVariantAnimation;
class VideoItem;

/// The Transcript tab's content: the item's segments as a scrolling list with
/// their start times and, while the item is transcribed, its live text as a
/// last, provisional row. While transcription runs and the list is at its
/// end, it follows new text; scrolled up, it stays put. A seek target (a time
/// stamp clicked in the summary) scrolls the segment spoken at that moment to
/// the middle and flashes it, once: the view then clears the target and says
/// so through seekTargetChanged(). Rows of a playable item play from their
/// start through the one audio player. A checkbox below the list shows or
/// hides the time column (a setting, shared by every transcript view).
///
///   auto* view = new TranscriptView(item, player, settings, seekTarget, parent);
///   connect(view, &TranscriptView::seekTargetChanged, pane, ...);   // cleared after use
///   view->setSeekTarget(754);                                      // later targets
class TranscriptView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 liveRowIdentity = TranscriptViewList::liveRowIdentity;

    TranscriptView(VideoItem& item, AudioPlayer& player, AppSettings& settings,
                   std::optional<double> seekTarget = std::nullopt, QWidget* parent = nullptr);

    std::optional<double> seekTarget() const { return m_seekTarget; }
    /// A present target is acted on at once when the view is on screen, else
    /// when it first comes on screen.
    void setSeekTarget(std::optional<double> seconds);

    /// Keeps the end of the list in view while the item is transcribed and the list is pinned.
    void followBottom();
    /// Scrolls the segment spoken at `seconds` to the middle and flashes it.
    void seek(double seconds);
    /// The last segment that starts at or before `seconds`; 0 when none does.
    static int rowForTime(const QList<TranscriptSegment>& segments, double seconds);

    /// The row the list shows at its bottom edge, as an identity.
    std::optional<qint64> visiblePosition() const { return m_visiblePosition; }
    /// Scrolls the row with that identity to the bottom edge, without animation.
    void setVisiblePosition(std::optional<qint64> identity);
    bool isPinnedToBottom() const { return m_pinnedToBottom; }
    std::optional<int> highlightedIndex() const { return m_list->highlightedRow(); }
    std::optional<int> hoveredIndex() const { return m_list->hoveredRow(); }

    /// Without motion the seek scroll jumps and the highlight goes without fading.
    void setReduceMotion(bool on) { m_reduceMotion = on; }
    bool reduceMotion() const { return m_reduceMotion; }

    TranscriptViewList* list() const { return m_list; }
    QCheckBox* timestampsToggle() const { return m_timestamps; }

signals:
    void seekTargetChanged(std::optional<double> seconds);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshColumns();
    void segmentsChanged();
    void segmentsInserted(qsizetype first, qsizetype count);
    void liveTextChanged();
    void scrolled();
    void reportPosition(qint64 identity);
    void consumeSeekTarget();
    void fadeHighlight();
    void play(int row);

    QPointer<VideoItem> m_item;
    AudioPlayer& m_player;
    AppSettings& m_settings;
    TranscriptViewList* m_list;
    QCheckBox* m_timestamps;
    std::optional<double> m_seekTarget;
    std::optional<qint64> m_visiblePosition;
    bool m_pinnedToBottom = true;
    bool m_reduceMotion;
    bool m_shown = false;
    bool m_settingPosition = false;
    QTimer m_highlightTimer;
    QVariantAnimation* m_fade;
    QPropertyAnimation* m_scrollAnimation;
};
