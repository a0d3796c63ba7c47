#pragma once

#include "views/list/VideoRowLayout.h"
#include "views/list/VideoRowStyle.h"

#include <QColor>
#include <QImage>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>

#include <memory>

class AudioPlayer;
class QListView;
class StagePulse;
class VideoItem;
class VideoItemStage;

/// Paints the item list's rows, each from one VideoRowLayout, and sizes them
/// from the same layout. A row's thumbnail is decoded or fetched when the row
/// is first painted; the current item's play button is painted on its row
/// (the list moves the one live button over the row that offers it).
class VideoRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    VideoRowDelegate(QListView& list, AudioPlayer& player, const StagePulse& pulse);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// The row the live play button covers: it paints no button face of its own.
    void setRowUnderButton(const QModelIndex& index) { m_rowUnderButton = index; }
    /// Measures, all at once, what sizing the rows of `items` needs: laying
    /// out thousands of rows then finds it known, under any filter.
    void prepareSizes(const QList<std::shared_ptr<VideoItem>>& items) const;
    /// The layout of `index`'s row in `rect`.
    VideoRowLayout layout(const QModelIndex& index, const QRect& rect) const;
    const VideoRowStyle& style() const { return m_style; }

    struct Colours {
        QColor title;
        QColor secondary;
        QColor status;
        QColor track;
        QColor fill;
    };
    /// A selected row draws its texts and marks in colours that read on the selection.
    static Colours colours(const VideoItemStage& stage, bool selected, const QWidget* widget);
    /// The opacity a row is drawn at: 0.55 for a missing file, else 1.
    static double opacity(const VideoItemStage& stage);
    /// The picture `item`'s row shows now: null until a stored or remote image has arrived.
    static QImage thumbnailImage(const VideoItem& item);

private:
    /// Starts decoding or fetching `item`'s picture once, unless it is there.
    void requestThumbnail(const VideoItem& item) const;
    void paintTexts(QPainter& painter, const VideoItem& item, const VideoRowLayout& layout,
                    const Colours& colours) const;

    QListView& m_list;
    AudioPlayer& m_player;
    const StagePulse& m_pulse;
    VideoRowStyle m_style;
    mutable QSet<QUrl> m_requested;
    QPersistentModelIndex m_rowUnderButton;
};
