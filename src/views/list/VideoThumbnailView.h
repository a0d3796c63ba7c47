#pragma once

#include "library/MediaKind.h"
#include "library/VideoItemThumbnail.h"

#include <QImage>
#include <QWidget>

#include <optional>

class PlayPauseButton;

/// The 76 by 43 picture at the start of an item row: the thumbnail (or a
/// gradient placeholder with the media kind's symbol), the duration in the
/// bottom-trailing corner, a local file's extension in the top-leading one,
/// and the play/pause button while it is offered.
class VideoThumbnailView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize frameSize{76, 43};

    explicit VideoThumbnailView(QWidget* parent = nullptr);

    void setThumbnail(const VideoItemThumbnail& thumbnail, MediaKind kind);
    /// None hides the duration badge.
    void setDurationText(std::optional<QString> text);
    std::optional<QString> durationText() const { return m_duration; }
    /// None hides the extension badge; an empty text shows an empty badge.
    void setExtensionText(std::optional<QString> text);
    std::optional<QString> extensionText() const { return m_extension; }
    /// Whether the picture drawn is an image (not the placeholder).
    bool showsImage() const { return !m_image.isNull(); }
    bool isHovered() const { return m_hovered; }
    PlayPauseButton* playButton() const { return m_playButton; }

signals:
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovered(bool hovered);
    void showImage(const QImage& image);
    void showImageFrom(const QUrl& url);
    void requestImage();
    void paintPlaceholder(QPainter& painter, const QRectF& frame) const;

    QImage m_image;
    QUrl m_imageURL; // remote or stored image, fetched or decoded when first painted
    bool m_isImageRequested = false;
    MediaKind m_kind = MediaKind::video;
    std::optional<QString> m_duration;
    std::optional<QString> m_extension;
    bool m_hovered = false;
    PlayPauseButton* m_playButton;
};
