#pragma once

#include "library/items/MediaKind.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

/// The 76 by 43 picture at the start of an item row: the thumbnail (or a
/// gradient placeholder with the media kind's symbol), the duration in the
/// bottom-trailing corner and a local file's extension in the top-leading one.
namespace ThumbnailPainter {

inline constexpr QSize frameSize{76, 43};

struct Picture {
    /// Null draws the placeholder.
    QImage image;
    MediaKind kind = MediaKind::video;
    /// None leaves the badge out; an empty extension shows an empty badge.
    std::optional<QString> duration;
    std::optional<QString> extension;
};

void paint(QPainter& painter, const QRectF& frame, const Picture& picture);

} // namespace ThumbnailPainter
