#pragma once

#include <QWidget>

class AudioPlayer;
class ElidingLabel;
class PositionSlider;
class QLabel;
class QToolButton;

/// The compact player of the sidebar's footer: the loaded item's title with
/// a close button, play/pause and the position slider, and the elapsed and
/// total times. It keeps nothing of its own: it shows the player's state and
/// hands every action to the player. The slider counts milliseconds; while
/// it is dragged the elapsed time follows the thumb, and releasing it (also
/// after a plain click) seeks exactly once.
class AudioPlayerBar : public QWidget
{
    Q_OBJECT
public:
    explicit AudioPlayerBar(AudioPlayer& player, QWidget* parent = nullptr);

    /// Seconds as the slider's milliseconds, within the slider's integer range.
    static int toSliderValue(double seconds);

    ElidingLabel* titleLabel() const { return m_title; }
    QToolButton* closeButton() const { return m_close; }
    QToolButton* playPauseButton() const { return m_playPause; }
    PositionSlider* slider() const { return m_slider; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    QLabel* totalLabel() const { return m_total; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTitle();
    void fitTitleHeight();
    void showPlaying();
    void showDuration();
    void showTime();
    void sliderValueChanged(int value);

    AudioPlayer& m_player;
    ElidingLabel* m_title;
    QToolButton* m_close;
    QToolButton* m_playPause;
    PositionSlider* m_slider;
    QLabel* m_elapsed;
    QLabel* m_total;
};
