/*
 * Draws a message capsule and works out its size from the text, the font and the width available.
 * A new message or width resizes the widget to sizeHint() and repaints it, while a new opacity
 * only repaints. sizeHint() and paintEvent() both take the text's position from textRect(), so
 * what is measured matches what is drawn.
 */
#include "views/detail/ToastView.h"

#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 8;
constexpr int spacing = 6;

} // namespace

ToastView::ToastView(QWidget* parent)
    : QWidget(parent)
    , m_check(Symbol::pixmap(QStringLiteral("checkmark.circle.fill"), 14, ViewPalette::green()))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("toast"));
    setFont(TypeScale::caption(TypeScale::CaptionSize::callout, QFont::Medium));

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void ToastView::setMessage(const QString& message)
{
    m_message = message;
    resize(sizeHint());
    update();
}

void ToastView::setOpacity(qreal opacity)
{
    m_opacity = qBound(0.0, opacity, 1.0);
    update();
}

void ToastView::setAvailableWidth(int width)
{
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    resize(sizeHint());
    update();
}

int ToastView::singleLineHeight() const
{
    // The taller of a text line and the check mark decides, so neither is cut off.
    return 2 * verticalPadding + qMax(fontMetrics().height(), qCeil(m_check.deviceIndependentSize().height()));
}

QRect ToastView::textRect(int width) const
{
    // With a check mark 14 wide, the text starts at 14 + 14 + 6 = 34, and a capsule 300 wide
    // leaves it 300 - 34 - 14 = 252. The height is left at 0 for the caller to settle, and the
    // width stays at least 1 in a very narrow capsule.
    const int left = horizontalPadding + qCeil(m_check.deviceIndependentSize().width()) + spacing;
    return {left, verticalPadding, qMax(1, width - left - horizontalPadding), 0};
}

QSize ToastView::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QRect room = textRect(m_availableWidth > 0 ? m_availableWidth : QWIDGETSIZE_MAX);
    const QRect text =
        metrics.boundingRect(QRect(0, 0, qMin(room.width(), 1 << 20), 1 << 20), Qt::TextWordWrap, m_message);
    // The extra pixel gives the text slightly more room than it measured, so that painting does
    // not wrap a line that fitted here.
    const int width = room.left() + text.width() + 1 + horizontalPadding;
    return {width, qMax(singleLineHeight(), 2 * verticalPadding + text.height())};
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline inside the widget, where its outer half
    // would otherwise be clipped.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A capsule on one line; the same round ends when the message wraps.
    const qreal radius = qMin(capsule.height(), qreal(singleLineHeight())) / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94f);
    painter.fillPath(path, material);
    painter.setPen(QPen(ViewPalette::quaternary(this), 1));
    painter.drawPath(path);

    const QSizeF check = m_check.deviceIndependentSize();
    painter.drawPixmap(QPointF(horizontalPadding, (height() - check.height()) / 2), m_check);
    QRect text = textRect(width());
    // QRect's bottom edge is inclusive, hence the - 1: at a height of 33 the text runs from 8 to
    // 24, which is 17 rows with 8 left below.
    text.setBottom(height() - verticalPadding - 1);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_message);
}
