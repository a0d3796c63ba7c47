#pragma once

#include "library/items/VideoItemStage.h"

#include <QColor>
#include <QRectF>

#include <array>
#include <optional>

class QPainter;

/// Three thin capsules for an item's steps, download, transcribe and
/// summarise: faint until reached, green when done, red when failed; the
/// running step fills with its progress.
namespace StageBar {

enum class SegmentKind { active, pending, done, failed };
struct SegmentState {
    SegmentKind kind = SegmentKind::pending;
    /// Only for `active`; none means indeterminate (drawn full).
    std::optional<double> progress;
    bool operator==(const SegmentState&) const = default;
};
using Segments = std::array<SegmentState, 3>;

inline constexpr int width = 120;
inline constexpr int height = 3;
inline constexpr int spacing = 3;

/// The three segment states for `stage`.
Segments segments(const VideoItemStage& stage);
/// Whether any segment is running.
bool isRunning(const Segments& segments);

/// The frame of segment `index` (0 to 2) in `bar`.
QRectF segmentRect(const QRectF& bar, int index);
/// The running fill of segment `index`; empty unless it is active.
QRectF fillRect(const QRectF& bar, const VideoItemStage& stage, int index);

struct Colours {
    QColor track;
    QColor fill;
};
/// Draws the bar; the running fill at `fillOpacity` (the pulse).
void paint(QPainter& painter, const QRectF& bar, const VideoItemStage& stage, const Colours& colours,
           double fillOpacity);

} // namespace StageBar
