/*
 * Paints a round face whose symbol, tool tip and accessible name follow one flag and an optional
 * subject. The setters return early when nothing changes; otherwise they renew the texts, and only
 * the flag needs a repaint, since the subject is never drawn. The face is a static function on a
 * painter passed in, so it can be drawn without a button.
 */
#include "views/player/PlayPauseButton.h"

#include "views/widgets/Symbol.h"

#include <QPainter>

PlayPauseButton::PlayPauseButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(26, 26);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click leaves the focus where it was (on the list).
    setFocusPolicy(Qt::TabFocus);
    showTexts();
}

void PlayPauseButton::setShowsPause(bool pause)
{
    if (pause == m_pause)
        return;
    m_pause = pause;
    showTexts();
    update();
}

void PlayPauseButton::setSubject(const QString& title)
{
    if (title == m_subject)
        return;
    m_subject = title;
    showTexts();
}

void PlayPauseButton::showTexts()
{
    setToolTip(m_pause ? QStringLiteral("Pause") : QStringLiteral("Play audio"));
    const QString verb = m_pause ? QStringLiteral("Pause") : QStringLiteral("Play");
    // Without a subject the tool tip serves as the name. Both parts go into one arg() call, so a
    // title that contains "%1" is kept as it is.
    setAccessibleName(m_subject.isEmpty() ? toolTip() : QStringLiteral("%1 “%2”").arg(verb, m_subject));
}

void PlayPauseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFace(painter, rect(), m_pause);
    if (hasFocus()) {
        // The focus ring, in the selection colour, inside the button's frame.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the whole ring
        // inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void PlayPauseButton::paintFace(QPainter& painter, const QRectF& rect, bool pause)
{
    // The painter may belong to a caller, so its pen, brush and hints are put back at the end.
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
