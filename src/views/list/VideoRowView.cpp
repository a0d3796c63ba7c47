/*
 * Builds an item row from child widgets and keeps it in step with its item and the player. A
 * change of the item runs refresh(), which sets texts and visibility first, then the thumbnail,
 * colours, opacity and play button, and announces the height last; player and hover changes touch
 * the play button alone. The same widgets also serve as a measuring tool: heightShowing() and
 * shapeShowing() put another item's texts into them and leave them there, so a row used that way
 * no longer shows its own item until the next refresh().
 */
#include "views/list/VideoRowView.h"

#include "library/TimeFormatting.h"
#include "library/VideoItem.h"
#include "views/player/AudioPlayer.h"
#include "views/widgets/ElidingLabel.h"
#include "views/widgets/FiniteValue.h"
#include "views/widgets/TypeScale.h"
#include "views/player/PlayPauseButton.h"
#include "views/list/StageBarView.h"
#include "views/widgets/Symbol.h"
#include "views/list/VideoThumbnailView.h"
#include "views/widgets/ViewPalette.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

VideoRowView::VideoRowView(std::shared_ptr<VideoItem> item, AudioPlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_player(player)
    , m_thumbnail(new VideoThumbnailView(this))
    , m_title(new ElidingLabel(this))
    , m_kind(new QLabel(this))
    , m_missing(new QLabel(QStringLiteral("File moved or deleted"), this))
    , m_stageBar(new StageBarView(this))
    , m_status(new QLabel(this))
    , m_date(new QLabel(this))
    , m_star(new QLabel(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    m_thumbnail->setObjectName(QStringLiteral("thumbnail"));
    m_title->setObjectName(QStringLiteral("title"));
    m_kind->setObjectName(QStringLiteral("kindLabel"));
    m_missing->setObjectName(QStringLiteral("missingNote"));
    m_stageBar->setObjectName(QStringLiteral("stageBar"));
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_date->setObjectName(QStringLiteral("dateLabel"));
    m_star->setObjectName(QStringLiteral("star"));

    m_title->setFont(TypeScale::body(QFont::DemiBold));
    m_title->setMaxLines(2);
    m_kind->setFont(TypeScale::caption());
    m_missing->setFont(m_kind->font());
    m_status->setFont(TypeScale::caption(TypeScale::CaptionSize::regular, QFont::Medium));
    m_status->setWordWrap(true);
    m_date->setFont(m_kind->font());
    m_stageBar->setFixedWidth(120);
    m_star->setPixmap(Symbol::pixmap(QStringLiteral("star.fill"), 9, ViewPalette::yellow()));

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(m_title);
    text->addWidget(m_kind);
    // The state below the kind label, with its own small paddings.
    auto* state = new QVBoxLayout;
    state->setSpacing(0);
    state->setContentsMargins(0, 0, 0, 0);
    m_missing->setContentsMargins(0, 3, 0, 0);
    state->addWidget(m_missing);
    state->addSpacing(3);
    state->addWidget(m_stageBar);
    m_status->setContentsMargins(0, 1, 0, 0);
    state->addWidget(m_status);
    text->addLayout(state);
    // The stretch takes up spare height, so the texts stay at the top when the thumbnail or the
    // date column is taller.
    text->addStretch(1);

    auto* dates = new QVBoxLayout;
    dates->setSpacing(4);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->addWidget(m_date, 0, Qt::AlignRight);
    dates->addWidget(m_star, 0, Qt::AlignRight);
    dates->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(m_thumbnail, 0, Qt::AlignTop);
    // The text column is the only one with a stretch factor, so it takes the width the thumbnail
    // and the dates leave over. That is why its width follows from the row's width and the date
    // column's.
    row->addLayout(text, 1);
    row->addSpacing(4);
    row->addLayout(dates);

    m_opacity->setOpacity(1.0);
    // The widget takes ownership of the effect, which fades the row together with all its
    // children.
    setGraphicsEffect(m_opacity);

    connect(&m_player, &AudioPlayer::currentItemIDChanged, this, &VideoRowView::refreshPlayButton);
    connect(&m_player, &AudioPlayer::isPlayingChanged, this, &VideoRowView::refreshPlayButton);
    connect(m_thumbnail, &VideoThumbnailView::hoveredChanged, this, &VideoRowView::refreshPlayButton);
    // The lambda reads m_item on each click. With this as context the connection ends with the
    // row, so the captured pointer is not used after the row is gone.
    connect(m_thumbnail->playButton(), &QAbstractButton::clicked, this, [this] { m_player.togglePlayback(*m_item); });
    connect(m_item.get(), &VideoItem::changed, this, &VideoRowView::refresh);
    // This first refresh() emits heightChanged() before a caller can have connected to it, so
    // whoever creates the row has to ask for its height itself.
    refresh();
}

// Truncation keeps unfinished work below 100: 0.999 gives 99, where rounding would already show
// 100.
int VideoRowView::wholePercent(double fraction)
{
    // A hair of tolerance keeps 0.29 at 29 although 0.29 * 100 is 28.999…
    return static_cast<int>(std::trunc(finiteOr(fraction, 0.0) * 100 + 1e-9));
}

// The stage's detail, when there is one, stands in for the whole default line, percentage
// included. A failed stage shows its failed step and not its detail.
std::optional<QString> VideoRowView::statusText(const VideoItemStage& stage)
{
    using Kind = VideoItemStage::Kind;
    switch (stage.kind()) {
    case Kind::downloading:
        return stage.detail().value_or(QStringLiteral("Downloading — %1%").arg(wholePercent(stage.progress())));
    case Kind::transcribing:
        return stage.detail().value_or(QStringLiteral("Transcribing — %1%").arg(wholePercent(stage.progress())));
    case Kind::summarizing:
        return stage.detail().value_or(QStringLiteral("Summarizing…"));
    case Kind::failed:
        return displayName(stage.failedStep()) + QStringLiteral(" failed");
    case Kind::ready:
    case Kind::fileMissing:
        break;
    }
    return std::nullopt;
}

QString VideoRowView::dateText(const VideoItem& item)
{
    return item.stage().isTerminal() ? TimeFormatting::relativeDate(item.addedAt()) : QStringLiteral("Now");
}

double VideoRowView::rowOpacity() const
{
    return m_opacity->opacity();
}

bool VideoRowView::isPlayButtonShown() const
{
    // isHidden() tells whether the button itself was hidden, so the answer also holds while the
    // row or its window is not on screen; isVisible() would be false then.
    return !m_thumbnail->playButton()->isHidden();
}

void VideoRowView::refresh()
{
    const VideoItem& item = *m_item;
    showShapeOf(item);

    m_thumbnail->setThumbnail(item.thumbnail(), item.mediaKind());
    // A duration that is unknown or not finite clears the badge, so one left from an earlier state
    // does not linger.
    const std::optional<double> duration = finiteOrNone(item.durationSeconds());
    m_thumbnail->setDurationText(duration ? std::optional(TimeFormatting::clock(*duration)) : std::nullopt);
    if (item.source().kind() == VideoItemSource::Kind::localFile)
        m_thumbnail->setExtensionText(QFileInfo(item.source().fileURL().toLocalFile()).suffix().toUpper());
    else
        m_thumbnail->setExtensionText(std::nullopt);
    m_stageBar->setStage(item.stage());
    refreshColours();
    m_opacity->setOpacity(item.stage().kind() == VideoItemStage::Kind::fileMissing ? 0.55 : 1.0);
    refreshPlayButton();
    // Sent on every refresh, even if the height came out the same. It comes last so that a
    // listener measuring the row at once finds the new texts and the invalidated layouts.
    emit heightChanged();
}

// Reads only the item passed in, never m_item, because the measuring methods call it with other
// items. Anything that can change the row's height has to be set here; set in refresh() alone, it
// would be missed when measuring.
void VideoRowView::showShapeOf(const VideoItem& item)
{
    const VideoItemStage& stage = item.stage();
    const bool missing = stage.kind() == VideoItemStage::Kind::fileMissing;
    m_title->setText(item.title());
    m_kind->setText(item.source().kindLabel());
    m_missing->setVisible(missing);
    m_stageBar->setVisible(!missing);
    const std::optional<QString> status = missing ? std::nullopt : statusText(stage);
    m_status->setVisible(status.has_value());
    m_status->setText(status.value_or(QString()));
    m_status->setWordWrap(!stage.isFailed());
    m_date->setText(dateText(item));
    m_star->setVisible(item.isStarred());
    // The nested layouts keep their sizes until the event loop activates
    // them: let them measure the new texts now.
    invalidateLayouts(layout());
}

// Each layout caches its own size hints, so the whole tree is walked. itemAt(i)->layout() is null
// for widgets and spacers, which are skipped.
void VideoRowView::invalidateLayouts(QLayout* layout)
{
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* nested = layout->itemAt(i)->layout())
            invalidateLayouts(nested);
    }
}

// Wrapping texts make the height depend on the width; without such a child the plain size hint is
// used. The minimum size hint is the floor in both cases.
int VideoRowView::heightAt(int width) const
{
    const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    return qMax(height, minimumSizeHint().height());
}

int VideoRowView::heightShowing(const VideoItem& item, int width)
{
    showShapeOf(item);
    return heightAt(width);
}

// Texts and visibility must be set first, since everything below reads them back from the labels.
// The lines are tested with isHidden() because a row used for measuring is never shown, and
// isVisible() would be false for all of them.
VideoRowView::Shape VideoRowView::shapeShowing(const VideoItem& item, int width)
{
    showShapeOf(item);
    const ColumnKey column{width, m_date->sizeHint().width(), item.isStarred()};
    // Only the first row with a given key pays for a real layout. Two unstarred items at width 400
    // whose dates are both 60 wide share one entry, and for the second only the title and a
    // wrapping status are measured.
    auto textWidth = m_textColumnWidths.constFind(column);
    if (textWidth == m_textColumnWidths.cend())
        textWidth = m_textColumnWidths.insert(column, textColumnWidthAt(width));
    const bool hasStatus = !m_status->isHidden();
    return {.column = column,
            .kind = m_kind->text(),
            .isMissing = !m_missing->isHidden(),
            .hasStatus = hasStatus,
            .statusWraps = m_status->wordWrap(),
            .titleHeight = m_title->heightForWidth(*textWidth),
            .statusHeight = hasStatus && m_status->wordWrap() ? m_status->heightForWidth(*textWidth) : 0};
}

// Really resizes the row, and activate() applies the layout at once instead of waiting for the
// event loop; without it the title would still have its former width. The row must already show
// the item being measured.
int VideoRowView::textColumnWidthAt(int width)
{
    resize(width, heightAt(width));
    layout()->activate();
    return m_title->width();
}

// Hashes the same fields that operator== compares, so equal keys get equal hashes. A field added
// to the struct belongs here too, or keys differing only in it will collide.
size_t qHash(const VideoRowView::ColumnKey& key, size_t seed)
{
    return qHashMulti(seed, key.width, key.dateWidth, key.isStarred);
}

size_t qHash(const VideoRowView::Shape& shape, size_t seed)
{
    return qHashMulti(seed, shape.column, shape.kind, shape.isMissing, shape.hasStatus, shape.statusWraps,
                      shape.titleHeight, shape.statusHeight);
}

void VideoRowView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refreshColours();
}

// Takes the stage from m_item, so it is called both when the item changes and when the selection
// does. Failure keeps a red of its own on the selection, while any other status takes the
// selection's text colour.
void VideoRowView::refreshColours()
{
    const bool failed = m_item->stage().isFailed();
    QColor status = failed ? ViewPalette::red() : ViewPalette::accent(this);
    if (m_selected)
        status = failed ? ViewPalette::lightRed() : ViewPalette::onSelection(this);
    ViewPalette::setTextColour(m_status, status);
    m_title->setTextColour(m_selected ? ViewPalette::onSelection(this) : QColor());
    const QColor secondary = m_selected ? ViewPalette::secondaryOnSelection(this) : ViewPalette::secondary(this);
    for (QLabel* label : {m_kind, m_missing, m_date})
        ViewPalette::setTextColour(label, secondary);
    m_stageBar->setOnSelection(m_selected);
}

// The button needs audio to play, and either the pointer over the thumbnail or this item being the
// player's current one. A paused current item thus keeps its button without hovering, showing
// play; an item without audio has none even when hovered.
void VideoRowView::refreshPlayButton()
{
    const bool isCurrent = m_player.currentItemID() == m_item->id();
    const bool offered = (m_thumbnail->isHovered() || isCurrent) && m_player.audioURL(*m_item).has_value();
    PlayPauseButton* button = m_thumbnail->playButton();
    button->setShowsPause(isCurrent && m_player.isPlaying());
    button->setVisible(offered);
}
