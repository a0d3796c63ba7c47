/*
 * Replaces the left-button handling of QSlider with a direct mapping from pointer to value, and
 * leaves other buttons to the base class. The slider-down flag links the three handlers: press
 * sets it, moves count only while it is set, and release clears it.
 */
#include "views/player/PositionSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

PositionSlider::PositionSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    // With tracking on, valueChanged() is emitted during the drag and not only at its end.
    setTracking(true);
}

int PositionSlider::valueAt(int x) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The thumb's centre goes under the pointer.
    const int span = groove.width() - handle.width();
    const int offset = x - groove.x() - handle.width() / 2;
    // With a groove 200 wide at 0 and a handle of 20, the span is 180, and x = 100 gives offset
    // 90, the middle of the range. Offsets beyond either end give the end values.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, qMax(span, 1), option.upsideDown);
}

void PositionSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().toPoint().x()));
}

void PositionSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!isSliderDown()) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().toPoint().x()));
}

void PositionSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isSliderDown()) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The last position is set while the slider is still down, so listeners see it as part of the
    // drag.
    setSliderPosition(valueAt(event->position().toPoint().x()));
    setSliderDown(false);
}
