/*
 * Turns an item's stage into three segment states, and those into rectangles and colours on a
 * painter the caller supplies. paint() takes the states from segments() and the frames from
 * segmentRect(), and lays fillRect() over the track of a running step. Nothing is kept between
 * calls: the caller passes in the bar, the stage, the colours and the pulse's current opacity.
 */
#include "views/list/StageBar.h"

#include "views/widgets/FiniteValue.h"
#include "views/widgets/ViewPalette.h"

#include <QPainter>

#include <algorithm>

namespace StageBar {

Segments segments(const VideoItemStage& stage)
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
        return {done, done, SegmentState{SegmentKind::active, std::nullopt}};
    // Steps before the failed one count as done and those after it as pending, so a failed
    // transcription reads done, failed, pending.
    case Kind::failed:
        switch (stage.failedStep()) {
        case ProcessingStep::download:
            return {failed, pending, pending};
        case ProcessingStep::transcribe:
            return {done, failed, pending};
        case ProcessingStep::summarize:
            break;
        }
        return {done, done, failed};
    // A missing file does not undo the steps: the bar is as complete as for a ready item.
    case Kind::ready:
    case Kind::fileMissing:
        break;
    }
    return {done, done, done};
}

bool isRunning(const Segments& segments)
{
    return std::any_of(segments.cbegin(), segments.cend(),
                       [](const SegmentState& segment) { return segment.kind == SegmentKind::active; });
}

QRectF segmentRect(const QRectF& bar, int index)
{
    // A bar 120 wide leaves 120 - 6 = 114 for the capsules, 38 each, starting 0, 41 and 82 from
    // its left edge. A bar narrower than its two gaps gets zero widths, not negative ones.
    const double segmentWidth = std::max(0.0, (bar.width() - 2.0 * spacing) / 3.0);
    return QRectF(bar.left() + index * (segmentWidth + spacing), bar.top(), segmentWidth, bar.height());
}

QRectF fillRect(const QRectF& bar, const VideoItemStage& stage, int index)
{
    const SegmentState state = segments(stage)[static_cast<size_t>(index)];
    if (state.kind != SegmentKind::active)
        return {};
    const QRectF frame = segmentRect(bar, index);
    // finiteOr() comes first because std::clamp would let a NaN through. A progress of 1.4 then
    // fills the frame exactly, and no progress at all fills it too.
    const double fraction = state.progress ? std::clamp(finiteOr(*state.progress, 0.0), 0.0, 1.0) : 1.0;
    return QRectF(frame.topLeft(), QSizeF(frame.width() * fraction, frame.height()));
}

void paint(QPainter& painter, const QRectF& bar, const VideoItemStage& stage, const Colours& colours,
           double fillOpacity)
{
    // The painter belongs to the caller, so its pen, brush and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    auto capsule = [&](const QRectF& rect, const QColor& colour) {
        if (rect.width() <= 0)
            return;
        painter.setBrush(colour);
        // Taking the smaller side keeps the ends round when progress has just begun: a fill 1 wide
        // and 3 high gets a radius of 0.5, not 1.5.
        const double radius = std::min(rect.height(), rect.width()) / 2;
        painter.drawRoundedRect(rect, radius, radius);
    };
    const Segments states = segments(stage);
    for (int index = 0; index < 3; ++index) {
        const QRectF frame = segmentRect(bar, index);
        switch (states[static_cast<size_t>(index)].kind) {
        case SegmentKind::pending:
            capsule(frame, colours.track);
            break;
        case SegmentKind::done:
            capsule(frame, ViewPalette::green());
            break;
        case SegmentKind::failed:
            capsule(frame, ViewPalette::red());
            break;
        case SegmentKind::active: {
            // The track goes under the fill, so the part of the step still to come stays visible.
            capsule(frame, colours.track);
            QColor fill = colours.fill;
            // Scales the colour's own alpha, so a fill that is already translucent stays so at the
            // top of the pulse.
            fill.setAlphaF(static_cast<float>(fill.alphaF() * fillOpacity));
            capsule(fillRect(bar, stage, index), fill);
            break;
        }
        }
    }
    painter.restore();
}

} // namespace StageBar
