/*
 * Draws one fixed-size picture with optional text badges and a play button on top. The setters
 * only store state and ask for a repaint; paintEvent starts any load still needed and draws
 * whatever m_image holds, or a gradient while it is null. A loaded image comes back through a
 * callback that stores it and repaints. Hover changes are passed on as a signal, and the button
 * starts hidden, to be shown by whoever uses playButton().
 */
#include "views/list/VideoThumbnailView.h"

#include "views/player/PlayPauseButton.h"
#include "views/widgets/Symbol.h"
#include "views/list/ThumbnailLoader.h"
#include "views/widgets/TypeScale.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

VideoThumbnailView::VideoThumbnailView(QWidget* parent)
    : QWidget(parent)
    , m_playButton(new PlayPauseButton(this))
{
    setFixedSize(frameSize);
    // Makes Qt repaint the widget when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    m_playButton->hide();
}

void VideoThumbnailView::setThumbnail(const VideoItemThumbnail& thumbnail, MediaKind kind)
{
    m_kind = kind;
    switch (thumbnail.kind()) {
    case VideoItemThumbnail::Kind::none:
        showImage(QImage());
        break;
    case VideoItemThumbnail::Kind::generated:
        // A generated thumbnail without pixels in memory is read from its file through the same
        // lazy path as a remote one.
        if (thumbnail.image().isNull())
            showImageFrom(thumbnail.fileURL());
        else
            showImage(thumbnail.image());
        break;
    case VideoItemThumbnail::Kind::remote:
        showImageFrom(thumbnail.url());
        break;
    }
    // Needed even when the URL is unchanged, because a new kind changes the placeholder's symbol.
    update();
}

void VideoThumbnailView::showImage(const QImage& image)
{
    // With the URL cleared, a load still under way no longer matches in requestImage(), so its
    // late result cannot replace this image.
    m_imageURL.clear();
    m_image = image;
}

// The image is fetched or decoded at the first paint, so rows that are never
// shown cost nothing.
void VideoThumbnailView::showImageFrom(const QUrl& url)
{
    // Setting the same URL again keeps the image and the request flag, so a refreshed row neither
    // falls back to the placeholder nor loads twice.
    if (m_imageURL == url)
        return;
    m_imageURL = url;
    m_isImageRequested = false;
    m_image = ThumbnailLoader::shared().cached(url).value_or(QImage());
}

void VideoThumbnailView::requestImage()
{
    // The flag stays set until another URL arrives. Without it, a null result would repaint,
    // request again and go round without end.
    if (m_isImageRequested || !m_image.isNull() || m_imageURL.isEmpty())
        return;
    m_isImageRequested = true;
    const QUrl requested = m_imageURL;
    ThumbnailLoader::shared().load(requested, this, [this, requested](const QImage& image) {
        // The view may have moved on during the load: if A was requested and B is set before A
        // arrives, A's image is dropped.
        if (m_imageURL == requested) {
            m_image = image;
            update();
        }
    });
}

void VideoThumbnailView::setDurationText(std::optional<QString> text)
{
    m_duration = std::move(text);
    update();
}

void VideoThumbnailView::setExtensionText(std::optional<QString> text)
{
    m_extension = std::move(text);
    update();
}

void VideoThumbnailView::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void VideoThumbnailView::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void VideoThumbnailView::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged(hovered);
}

void VideoThumbnailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Integer division rounds down: a 24 by 24 button in the 76 by 43 frame goes to (26, 9).
    m_playButton->move((width() - m_playButton->width()) / 2, (height() - m_playButton->height()) / 2);
}

void VideoThumbnailView::paintPlaceholder(QPainter& painter, const QRectF& frame) const
{
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.22f, 0.25f, 0.36f));
    gradient.setColorAt(1, QColor::fromRgbF(0.42f, 0.50f, 0.66f));
    painter.fillRect(frame, gradient);
    QColor symbolColour = Qt::white;
    symbolColour.setAlphaF(0.7f);
    const QPixmap symbol = Symbol::pixmap(
        m_kind == MediaKind::audio ? QStringLiteral("waveform") : QStringLiteral("play.rectangle"), 15, symbolColour);
    // The size in logical pixels; on a high-density screen the raw pixel size would put the symbol
    // off centre.
    const QSizeF size = symbol.deviceIndependentSize();
    painter.drawPixmap(QPointF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2), symbol);
}

void VideoThumbnailView::paintEvent(QPaintEvent*)
{
    requestImage();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(QPointF(0, 0), QSizeF(frameSize));
    QPainterPath clip;
    clip.addRoundedRect(frame, 5, 5);
    painter.save();
    painter.setClipPath(clip);
    if (m_image.isNull()) {
        paintPlaceholder(painter, frame);
    } else {
        // Aspect fill: cover the frame, crop what overflows.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // A square 100 by 100 image scales to 76 by 76 and starts at y = 21.5 - 38 = -16.5, so the
        // clip cuts 16.5 off the top and the bottom.
        const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, m_image);
    }
    painter.restore();

    auto badge = [&](const QString& text, const QFont& font, const QColor& foreground, const QColor& background,
                     Qt::Corner corner) {
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
        // Both corners keep a margin of 4. A text 30 wide and 12 high gives a 38 by 14 box, placed
        // at (34, 25) in the bottom right.
        const QPointF origin = corner == Qt::TopLeftCorner
                                   ? QPointF(4, 4)
                                   : QPointF(frame.width() - 4 - size.width(), frame.height() - 4 - size.height());
        const QRectF box(origin, size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(box, 3, 3);
        painter.setPen(foreground);
        painter.drawText(box, Qt::AlignCenter, text);
    };
    if (m_duration) {
        badge(*m_duration, TypeScale::monospace(TypeScale::MonospaceSize::badge), Qt::white, QColor(0, 0, 0, qRound(0.72 * 255)), Qt::BottomRightCorner);
    }
    if (m_extension) {
        badge(*m_extension, TypeScale::caption(TypeScale::CaptionSize::badge, QFont::Bold), QColor(64, 64, 64), QColor(255, 255, 255, qRound(0.9 * 255)), Qt::TopLeftCorner);
    }
}
