#pragma once

#include "library/VideoItemStage.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>

class AudioPlayer;
class ElidingLabel;
class QGraphicsOpacityEffect;
class QLabel;
class StageBarView;
class VideoItem;
class VideoThumbnailView;

/// One entry of the item list: thumbnail with duration, extension badge and
/// play button; title, kind of source and the processing state (stage bar
/// and status line) or the note that a local file has gone; the date added
/// and a star. It follows every change of its item and of the player.
class VideoRowView : public QWidget
{
    Q_OBJECT
public:
    VideoRowView(std::shared_ptr<VideoItem> item, AudioPlayer& player, QWidget* parent = nullptr);

    const std::shared_ptr<VideoItem>& item() const { return m_item; }

    /// The status line under the stage bar; none for `ready` and `fileMissing`.
    static std::optional<QString> statusText(const VideoItemStage& stage);
    /// "Now" while processing, else the relative date added.
    static QString dateText(const VideoItem& item);
    /// The whole percentage of a fraction, truncated toward zero; 0 when not a number.
    static int wholePercent(double fraction);

    /// The opacity the row is drawn at: 0.55 for a missing file, else 1.
    double rowOpacity() const;
    /// A selected row draws its texts and marks in colours that read on the selection.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isPlayButtonShown() const;

signals:
    /// The row's preferred height may have changed (a line appeared or went).
    void heightChanged();

private:
    void refresh();
    void refreshPlayButton();
    void refreshColours();

    std::shared_ptr<VideoItem> m_item;
    AudioPlayer& m_player;
    VideoThumbnailView* m_thumbnail;
    ElidingLabel* m_title;
    QLabel* m_kind;
    QLabel* m_missing;
    StageBarView* m_stageBar;
    QLabel* m_status;
    QLabel* m_date;
    QLabel* m_star;
    QGraphicsOpacityEffect* m_opacity;
    bool m_selected = false;
};
