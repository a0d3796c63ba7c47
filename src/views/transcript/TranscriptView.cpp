/*
 * Connects a video item, an audio player and the settings to a transcript list. Item signals
 * update the list and may then call followBottom, which scrolls only while the stage is not
 * terminal and m_pinnedToBottom holds. That flag comes from reportPosition, reached both from
 * scrolled() and from setVisiblePosition; m_settingPosition keeps the second from also triggering
 * the first. A seek scrolls to a row and lights it, and a timer followed by a fade takes the light
 * away again.
 */
#include "views/transcript/TranscriptView.h"

#include "library/items/VideoItem.h"
#include "library/settings/AppSettings.h"
#include "views/player/AudioPlayer.h"
#include "views/widgets/ReduceMotion.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The hold runs from the start of the seek, so the 350 ms scroll falls within its 1000 ms, and the
// highlight is gone after about 1500 ms.
constexpr int highlightHoldMs = 1000;
constexpr int highlightFadeMs = 500;
constexpr int seekScrollMs = 350;

QWidget* makeBottomBar(QCheckBox* toggle, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("timestampsBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->addStretch(1);
    // Adding the toggle to this layout makes the bar its parent.
    layout->addWidget(toggle);
    return bar;
}

} // namespace

TranscriptView::TranscriptView(VideoItem& item, AudioPlayer& player, AppSettings& settings,
                               std::optional<double> seekTarget, QWidget* parent)
    : QWidget(parent)
    , m_item(&item)
    , m_player(player)
    , m_settings(settings)
    , m_list(new TranscriptViewList(this))
    , m_timestamps(new QCheckBox(QStringLiteral("Timestamps"), this))
    , m_seekTarget(seekTarget)
    , m_reduceMotion(ReduceMotion::isOn())
    , m_fade(new QVariantAnimation(this))
    , m_scrollAnimation(new QPropertyAnimation(m_list->verticalScrollBar(), "value", this))
{
    m_timestamps->setFont(TypeScale::caption(TypeScale::CaptionSize::small));
    QPalette secondary = m_timestamps->palette();
    secondary.setColor(QPalette::WindowText, ViewPalette::secondary(this));
    m_timestamps->setPalette(secondary);
    m_timestamps->setChecked(settings.showTranscriptTimestamps());

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(divider);
    layout->addWidget(makeBottomBar(m_timestamps, this));

    m_highlightTimer.setSingleShot(true);
    m_highlightTimer.setInterval(highlightHoldMs);
    connect(&m_highlightTimer, &QTimer::timeout, this, &TranscriptView::fadeHighlight);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->setDuration(highlightFadeMs);
    m_fade->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& opacity) {
        m_list->setHighlight(m_list->highlightedRow(), opacity.toDouble());
    });
    // Calling stop() in mid-fade does not emit finished, so the highlight of a new seek is not
    // cleared by the fade it replaces.
    connect(m_fade, &QVariantAnimation::finished, this, [this] { m_list->setHighlight(std::nullopt); });
    m_scrollAnimation->setDuration(seekScrollMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);

    // The columns come first, while the list is still empty; set after the segments, they could
    // force a second rebuild.
    refreshColumns();
    m_list->setSegments(item.segments());
    m_list->setLiveText(item.liveText());

    connect(&item, &VideoItem::segmentsChanged, this, &TranscriptView::segmentsChanged);
    connect(&item, &VideoItem::segmentsInserted, this, &TranscriptView::segmentsInserted);
    connect(&item, &VideoItem::liveTextChanged, this, &TranscriptView::liveTextChanged);
    // Whether rows play depends on the item's audio, which follows its source and stage.
    connect(&item, &VideoItem::sourceChanged, this, &TranscriptView::refreshColumns);
    connect(&item, &VideoItem::stageChanged, this, &TranscriptView::refreshColumns);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &TranscriptView::scrolled);
    connect(m_list, &TranscriptViewList::playRequested, this, &TranscriptView::play);
    connect(m_timestamps, &QCheckBox::toggled, &settings, &AppSettings::setShowTranscriptTimestamps);
    connect(&settings, &AppSettings::showTranscriptTimestampsChanged, this, &TranscriptView::refreshColumns);
}

void TranscriptView::refreshColumns()
{
    const bool show = m_settings.showTranscriptTimestamps();
    if (m_timestamps->isChecked() != show) {
        // Without the blocker, toggled would write the value straight back to the settings.
        const QSignalBlocker blocker(m_timestamps);
        m_timestamps->setChecked(show);
    }
    m_list->setColumns(show, m_item && m_player.audioURL(*m_item).has_value());
}

void TranscriptView::segmentsChanged()
{
    if (!m_item)
        return;
    const qsizetype before = m_list->segments().size();
    m_list->setSegments(m_item->segments());
    // New wording in the same number of rows does not scroll to the end.
    if (m_list->segments().size() != before)
        followBottom();
}

void TranscriptView::segmentsInserted(qsizetype first, qsizetype count)
{
    if (!m_item)
        return;
    m_list->insertSegments(first, m_item->segments().mid(first, count));
    followBottom();
}

void TranscriptView::liveTextChanged()
{
    if (!m_item)
        return;
    const bool hadLiveRow = m_list->hasLiveRow();
    m_list->setLiveText(m_item->liveText());
    if (m_list->hasLiveRow() != hadLiveRow)
        followBottom();
}

void TranscriptView::followBottom()
{
    if (!m_item || m_item->stage().isTerminal() || !m_pinnedToBottom)
        return;
    if (m_list->hasLiveRow())
        setVisiblePosition(liveRowIdentity);
    else
        setVisiblePosition(m_list->segments().isEmpty() ? 0 : m_list->segments().size() - 1);
}

void TranscriptView::setVisiblePosition(std::optional<qint64> identity)
{
    if (!identity)
        return;
    // The row asked for is recorded before scrolling: the scroll value is clamped to the bar's
    // range, so reading the row back from the bottom edge could give another one.
    reportPosition(*identity);
    // A running seek animation would overwrite the value set below.
    m_scrollAnimation->stop();
    m_settingPosition = true;
    m_list->verticalScrollBar()->setValue(m_list->bottomScrollValue(*identity));
    m_settingPosition = false;
}

void TranscriptView::scrolled()
{
    if (m_settingPosition)
        return;
    if (const std::optional<qint64> row = m_list->rowAtBottomEdge())
        reportPosition(*row);
}

void TranscriptView::reportPosition(qint64 identity)
{
    m_visiblePosition = identity;
    // With 10 segments, rows 8 and 9 and the live row count as the end; row 7 does not.
    m_pinnedToBottom = identity == liveRowIdentity || identity >= m_list->segments().size() - 2;
}

int TranscriptView::rowForTime(const QList<TranscriptSegment>& segments, double seconds)
{
    // Starts of 0, 5 and 9 with 7 seconds give row 1. Because the loop goes backwards, the later
    // of two equal starts wins.
    for (qsizetype i = segments.size() - 1; i >= 0; --i) {
        if (segments[i].start <= seconds)
            return int(i);
    }
    return 0;
}

void TranscriptView::seek(double seconds)
{
    // rowForTime would answer 0 here, a row that does not exist.
    if (m_list->segments().isEmpty())
        return;
    const int row = rowForTime(m_list->segments(), seconds);
    const int target = m_list->centreScrollValue(row);
    m_scrollAnimation->stop();
    if (m_reduceMotion) {
        m_list->verticalScrollBar()->setValue(target);
    } else {
        m_scrollAnimation->setStartValue(m_list->verticalScrollBar()->value());
        m_scrollAnimation->setEndValue(target);
        m_scrollAnimation->start();
    }
    // A fade still running from an earlier seek would put its lower opacity on the new row.
    m_fade->stop();
    m_list->setHighlight(row, 1.0);
    m_highlightTimer.start();
}

void TranscriptView::fadeHighlight()
{
    if (m_reduceMotion)
        m_list->setHighlight(std::nullopt);
    else
        m_fade->start();
}

void TranscriptView::setSeekTarget(std::optional<double> seconds)
{
    // consumeSeekTarget clears the target before it emits, so a listener that passes the empty
    // value back ends at this test, and a second click on the same time stamp counts as a new
    // target.
    if (seconds == m_seekTarget)
        return;
    m_seekTarget = seconds;
    if (m_seekTarget && m_shown)
        consumeSeekTarget();
}

void TranscriptView::consumeSeekTarget()
{
    // The queued call from showEvent can arrive after the target was cleared or already used.
    if (!m_seekTarget)
        return;
    const double seconds = *m_seekTarget;
    seek(seconds);
    m_seekTarget.reset();
    emit seekTargetChanged(std::nullopt);
}

void TranscriptView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Once the list has its size, so that the row lands in the middle.
    if (m_seekTarget)
        QMetaObject::invokeMethod(this, &TranscriptView::consumeSeekTarget, Qt::QueuedConnection);
}

void TranscriptView::play(int row)
{
    // The row is checked against the list's own segments, since the start time is read from them.
    if (m_item && row >= 0 && row < m_list->segments().size())
        m_player.play(*m_item, m_list->segments()[row].start);
}
