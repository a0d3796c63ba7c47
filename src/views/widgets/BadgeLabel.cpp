/*
 * Draws a filled capsule with one line of text over it. The size hints ask for room for the whole
 * text or at least an ellipsis, while painting asks shownText() for the form that fits the current
 * width.
 */
#include "views/widgets/BadgeLabel.h"

#include <QPainter>
#include <QPainterPath>

BadgeLabel::BadgeLabel(const QString& text, const QColor& fill, const QColor& textColour, QWidget* parent)
    : QLabel(text, parent)
    , m_fill(fill)
    , m_textColour(textColour)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString BadgeLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, width() - 2 * horizontalPadding);
}

QSize BadgeLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The spare pixel leaves shownText() slightly more room than the measured advance, so a badge
    // at its hinted size keeps its whole text.
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding + 1, metrics.height() + 2 * verticalPadding};
}

QSize BadgeLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(QStringLiteral("\u2026")) + 2 * horizontalPadding, sizeHint().height()};
}

void BadgeLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    // Half the height as radius turns both ends into semicircles.
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, m_fill);
    painter.setPen(m_textColour);
    painter.drawText(rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     shownText());
}
