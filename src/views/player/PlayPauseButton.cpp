#include "views/player/PlayPauseButton.h"

#include "views/widgets/Symbol.h"

#include <QPainter>

PlayPauseButton::PlayPauseButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(26, 26);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setShowsPause(false);
}

void PlayPauseButton::setShowsPause(bool pause)
{
    m_pause = pause;
    setToolTip(pause ? QStringLiteral("Pause") : QStringLiteral("Play audio"));
    update();
}

void PlayPauseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFace(painter, rect(), m_pause);
}

void PlayPauseButton::paintFace(QPainter& painter, const QRectF& rect, bool pause)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(0.62 * 255)));
    painter.drawEllipse(rect);
    const QPixmap symbol = Symbol::pixmap(pause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), 12, Qt::white);
    const QSizeF size = symbol.deviceIndependentSize();
    painter.drawPixmap(QPointF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2), symbol);
    painter.restore();
}
