/*
 * Paints a thumbnail in layers: a rounded clip holding either the picture or a gradient
 * placeholder, then up to two text badges on top. paint() brackets the helpers with save and
 * restore, because they leave the font, pen and brush changed.
 */
#include "views/list/ThumbnailPainter.h"

#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ThumbnailPainter {

namespace {

void paintPlaceholder(QPainter& painter, const QRectF& frame, MediaKind kind)
{
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.22f, 0.25f, 0.36f));
    gradient.setColorAt(1, QColor::fromRgbF(0.42f, 0.50f, 0.66f));
    painter.fillRect(frame, gradient);
    QColor symbolColour = Qt::white;
    symbolColour.setAlphaF(0.7f);
    const QPixmap symbol = Symbol::pixmap(
        kind == MediaKind::audio ? QStringLiteral("waveform") : QStringLiteral("play.rectangle"), 15, symbolColour);
    // Measured in logical pixels: a pixmap 30 pixels wide at a device ratio of 2 counts as 15,
    // which keeps the symbol centred on dense screens.
    const QSizeF size = symbol.deviceIndependentSize();
    painter.drawPixmap(QPointF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2), symbol);
}

void paintImage(QPainter& painter, const QRectF& frame, const QImage& image)
{
    // Aspect fill: cover the frame, crop what overflows.
    const QSizeF scaled = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    // An image of 1600 x 1200 in a 76 x 43 frame scales to 76 x 57, so 7 units stick out above and
    // below. The clip set in paint() cuts them off.
    const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.drawImage(target, image);
}

void paintBadge(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                const QColor& foreground, const QColor& background, Qt::Corner corner)
{
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
    // The origin is the box's top left, so the bottom-right case subtracts the box's size as well
    // as the margin: a 30 x 12 badge in a 76 x 43 frame starts at (42, 27).
    const QPointF origin = corner == Qt::TopLeftCorner
                               ? frame.topLeft() + QPointF(4, 4)
                               : frame.bottomRight() - QPointF(4 + size.width(), 4 + size.height());
    const QRectF box(origin, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(foreground);
    painter.drawText(box, Qt::AlignCenter, text);
}

} // namespace

void paint(QPainter& painter, const QRectF& frame, const Picture& picture)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, 5, 5);
    // The inner save ends the clip before the badges are drawn, while the render hints set above
    // stay on for them.
    painter.save();
    // Intersecting keeps a clip that the caller has already set.
    painter.setClipPath(clip, Qt::IntersectClip);
    if (picture.image.isNull())
        paintPlaceholder(painter, frame, picture.kind);
    else
        paintImage(painter, frame, picture.image);
    painter.restore();
    if (picture.duration) {
        paintBadge(painter, frame, *picture.duration, TypeScale::monospace(TypeScale::MonospaceSize::badge), Qt::white,
                   QColor(0, 0, 0, qRound(0.72 * 255)), Qt::BottomRightCorner);
    }
    if (picture.extension) {
        paintBadge(painter, frame, *picture.extension, TypeScale::caption(TypeScale::CaptionSize::badge, QFont::Bold),
                   QColor(64, 64, 64), QColor(255, 255, 255, qRound(0.9 * 255)), Qt::TopLeftCorner);
    }
    painter.restore();
}

} // namespace ThumbnailPainter
