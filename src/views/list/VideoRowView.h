#pragma once

#include "library/VideoItemStage.h"

#include <QColor>
#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>

class AudioPlayer;
class ElidingLabel;
class QGraphicsOpacityEffect;
class QLabel;
class QLayout;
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

    /// The height the row takes at `width`, its contents margins included.
    int heightAt(int width) const;
    /// The height this row would take at `width` if it showed `item`: the
    /// list measures the rows it has no widget for with a row that is never
    /// shown. Leaves the row's texts as `item`'s.
    int heightShowing(const VideoItem& item, int width);

    /// What the width of the text column depends on.
    struct ColumnKey {
        int width = 0;
        int dateWidth = 0;
        bool isStarred = false;
        bool operator==(const ColumnKey&) const = default;
    };
    /// Everything a row's height at a width depends on, found without laying
    /// the row out: rows of one shape are equally high.
    struct Shape {
        ColumnKey column;
        QString kind;
        bool isMissing = false;
        bool hasStatus = false;
        bool statusWraps = false;
        int titleHeight = 0;
        int statusHeight = 0;
        bool operator==(const Shape&) const = default;
    };
    /// The shape of `item`'s row at `width`; leaves the row's texts as `item`'s.
    Shape shapeShowing(const VideoItem& item, int width);

    /// The opacity the row is drawn at: 0.55 for a missing file, else 1.
    double rowOpacity() const;
    /// A selected row draws its texts and marks in colours that read on the selection.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isPlayButtonShown() const;

signals:
    /// The row's height may have changed: its item changed (a line may have appeared or gone).
    void heightChanged();

private:
    void refresh();
    /// What decides the row's height: its texts and which lines are shown.
    void showShapeOf(const VideoItem& item);
    static void invalidateLayouts(QLayout* layout);
    /// Lays the row out at `width` and gives the width its title gets.
    int textColumnWidthAt(int width);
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
    QHash<ColumnKey, int> m_textColumnWidths;
};

size_t qHash(const VideoRowView::ColumnKey& key, size_t seed = 0);
size_t qHash(const VideoRowView::Shape& shape, size_t seed = 0);
