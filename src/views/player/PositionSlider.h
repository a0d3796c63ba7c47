#pragma once

#include <QSlider>

/// A horizontal slider whose thumb jumps to where it is clicked and follows
/// the pointer from there. A press announces `sliderPressed()` before the
/// value moves and a release `sliderReleased()` after the last move, so a
/// click without a drag is one press, one value and one release (a plain
/// QSlider steps by pages towards a click instead).
class PositionSlider : public QSlider
{
    Q_OBJECT
public:
    explicit PositionSlider(QWidget* parent = nullptr);

    /// The value under the horizontal widget position `x`.
    int valueAt(int x) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
