#pragma once

#include <QAbstractButton>

/// The round play/pause button over a thumbnail: the symbol in white on a
/// dark circle, 26 by 26.
class PlayPauseButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PlayPauseButton(QWidget* parent = nullptr);

    /// Shows "pause.fill" with the tool tip "Pause", else "play.fill" with "Play audio".
    void setShowsPause(bool pause);
    bool showsPause() const { return m_pause; }

    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pause = false;
};
