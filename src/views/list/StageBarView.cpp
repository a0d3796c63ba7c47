/*
 * A widget that draws an item's three steps and pulses the running one. setStage() and
 * setReduceMotion() store their value and, once the widget has been shown, let updatePulse()
 * decide whether the animation should run. The animation writes m_fillOpacity and asks for a
 * repaint; paintEvent() reads that, the stage and the selection flag. Before the first show no
 * animation is started, and showEvent() catches up with whatever was set until then.
 */
#include "views/list/StageBarView.h"

#include "views/widgets/FiniteValue.h"
#include "views/widgets/ReduceMotion.h"
#include "views/widgets/ViewPalette.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

StageBarView::StageBarView(QWidget* parent)
    : QWidget(parent)
    , m_reduceMotion(ReduceMotion::isOn())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
    // One cycle swings 1 -> 0.55 -> 1, each half eased in and out.
    m_pulse.setStartValue(0.0);
    // The animation itself runs evenly from 0 to 1; the handler below folds that into a swing out
    // and back.
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(2 * pulseHalfMs);
    // A loop count of -1 repeats until stop() is called.
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double cycle = value.toDouble();
        // At cycle 0.25 half is 0.5, eased is 0.5 as well, and the opacity is 1 - 0.45 * 0.5 =
        // 0.775. At 0.5 it reaches 0.55, and by 1 it is back at 1, so the next loop starts without
        // a jump.
        const double half = cycle < 0.5 ? cycle * 2 : (1 - cycle) * 2;
        const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(half);
        m_fillOpacity = 1.0 - (1.0 - pulseOpacity) * eased;
        update();
    });
}

StageBarView::Segments StageBarView::segments(const VideoItemStage& stage)
{
    using Kind = VideoItemStage::Kind;
    const SegmentState pending{SegmentKind::pending, std::nullopt};
    const SegmentState done{SegmentKind::done, std::nullopt};
    const SegmentState failed{SegmentKind::failed, std::nullopt};
    switch (stage.kind()) {
    case Kind::downloading:
        return {SegmentState{SegmentKind::active, stage.progress()}, pending, pending};
    case Kind::transcribing:
        return {done, SegmentState{SegmentKind::active, stage.progress()}, pending};
    case Kind::summarizing:
        // Summarizing passes on no progress, so its segment is drawn full and the pulse alone
        // shows that it is running.
        return {done, done, SegmentState{SegmentKind::active, std::nullopt}};
    case Kind::failed:
        // The failed step splits the bar: done before it, pending after it. A failed summary
        // leaves this switch and returns below with two done segments.
        switch (stage.failedStep()) {
        case ProcessingStep::download:
            return {failed, pending, pending};
        case ProcessingStep::transcribe:
            return {done, failed, pending};
        case ProcessingStep::summarize:
            break;
        }
        return {done, done, failed};
    case Kind::ready:
    case Kind::fileMissing:
        break;
    }
    return {done, done, done};
}

bool StageBarView::isRunning(const Segments& segments)
{
    return std::any_of(segments.cbegin(), segments.cend(),
                       [](const SegmentState& segment) { return segment.kind == SegmentKind::active; });
}

void StageBarView::setStage(const VideoItemStage& stage)
{
    if (m_stage == stage)
        return;
    const bool wasRunning = isRunning(segments(m_stage));
    m_stage = stage;
    // The pulse is touched only when running starts or stops. Going from downloading to
    // transcribing, or a mere change of progress, leaves it in mid-cycle, so it does not jump.
    if (m_wasShown && wasRunning != isRunning(segments(m_stage)))
        updatePulse();
    update();
}

void StageBarView::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    // Before the first show the stored flag is enough, as showEvent() reads it through
    // updatePulse().
    if (m_wasShown)
        updatePulse();
}

void StageBarView::setOnSelection(bool onSelection)
{
    if (m_onSelection == onSelection)
        return;
    m_onSelection = onSelection;
    update();
}

void StageBarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_wasShown is never cleared, so hiding and showing again leaves the pulse as it was.
    if (!m_wasShown) {
        m_wasShown = true;
        updatePulse();
    }
}

void StageBarView::updatePulse()
{
    setPulsing(!m_reduceMotion && isRunning(segments(m_stage)));
}

void StageBarView::setPulsing(bool pulsing)
{
    m_pulsing = pulsing;
    if (pulsing) {
        // A pulse already under way keeps its place in the cycle.
        if (m_pulse.state() != QAbstractAnimation::Running)
            m_pulse.start();
    } else {
        m_pulse.stop();
        // Stopping leaves the last opacity in place, perhaps 0.6, so it is reset for a still bar
        // to be drawn at full strength.
        m_fillOpacity = 1.0;
    }
    update();
}

QRectF StageBarView::segmentRect(int index) const
{
    // At a width of 60 the capsules are (60 - 6) / 3 = 18 wide and start at 0, 21 and 42. Below 6
    // the width is held at zero.
    const double segmentWidth = std::max(0.0, (width() - 2.0 * spacing) / 3.0);
    return QRectF(index * (segmentWidth + spacing), 0, segmentWidth, barHeight);
}

QRectF StageBarView::fillRect(int index) const
{
    const SegmentState state = segments(m_stage)[static_cast<size_t>(index)];
    if (state.kind != SegmentKind::active)
        return {};
    const QRectF frame = segmentRect(index);
    // Absent progress means a full frame, while a known one is brought into 0 to 1: in a frame 38
    // wide, 0.25 fills 9.5. NaN has to be replaced before the clamp, which would return it
    // unchanged.
    const double fraction = state.progress ? std::clamp(finiteOr(*state.progress, 0.0), 0.0, 1.0) : 1.0;
    return QRectF(frame.topLeft(), QSizeF(frame.width() * fraction, frame.height()));
}

void StageBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    auto capsule = [&](const QRectF& rect, const QColor& colour) {
        // A step at progress 0 has an empty fill, and nothing is drawn over its track.
        if (rect.width() <= 0)
            return;
        painter.setBrush(colour);
        // Half the shorter side, so a fill narrower than the bar's height still has evenly rounded
        // ends.
        const double radius = std::min(rect.height(), rect.width()) / 2;
        painter.drawRoundedRect(rect, radius, radius);
    };
    // Looked up at each paint, so setOnSelection() needs no more than a repaint to change the
    // colours.
    const QColor track = m_onSelection ? ViewPalette::quaternaryOnSelection(this) : ViewPalette::quaternary(this);
    const Segments states = segments(m_stage);
    for (int index = 0; index < 3; ++index) {
        const QRectF frame = segmentRect(index);
        switch (states[static_cast<size_t>(index)].kind) {
        case SegmentKind::pending:
            capsule(frame, track);
            break;
        case SegmentKind::done:
            capsule(frame, ViewPalette::green());
            break;
        case SegmentKind::failed:
            capsule(frame, ViewPalette::red());
            break;
        case SegmentKind::active: {
            capsule(frame, track);
            QColor fill = m_onSelection ? ViewPalette::onSelection(this) : ViewPalette::accent(this);
            // Replaces the colour's alpha with the pulse's opacity; the track beneath shows
            // through as the fill fades.
            fill.setAlphaF(static_cast<float>(m_fillOpacity));
            capsule(fillRect(index), fill);
            break;
        }
        }
    }
}
