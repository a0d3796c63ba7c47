/*
 * Ties the widgets of the bar to one player in both directions. Player signals lead to the show
 * methods, which read the player's state again and write it into the labels, the icon and the
 * slider; clicks and slider moves go back as calls on the player. The slider is both output and
 * input, so its signals are blocked whenever the bar itself moves it, or each time update would
 * return as a seek. The player is held by reference and must outlive the bar's use of it.
 */
#include "views/player/AudioPlayerBar.h"

#include "library/text/TimeFormatting.h"
#include "views/player/AudioPlayer.h"
#include "views/player/PositionSlider.h"
#include "views/widgets/ElidingLabel.h"
#include "views/widgets/FiniteValue.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/TypeScale.h"
#include "views/widgets/ViewPalette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

AudioPlayerBar::AudioPlayerBar(AudioPlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_title(new ElidingLabel(this))
    , m_close(new QToolButton(this))
    , m_playPause(new QToolButton(this))
    , m_slider(new PositionSlider(this))
    , m_elapsed(new QLabel(this))
    , m_total(new QLabel(this))
{
    setObjectName(QStringLiteral("audioPlayerBar"));
    m_title->setObjectName(QStringLiteral("playerTitle"));
    m_title->setMaxLines(2);
    m_title->setFont(TypeScale::caption(TypeScale::CaptionSize::regular, QFont::Medium));
    // The title's height depends on its width, which only the layout decides, so the bar watches
    // the title's resizes and measures again.
    m_title->installEventFilter(this);

    m_close->setObjectName(QStringLiteral("closePlayerButton"));
    m_close->setAutoRaise(true);
    m_close->setIcon(Symbol::icon(QStringLiteral("xmark.circle.fill"), 11, ViewPalette::secondary(this)));
    m_close->setToolTip(QStringLiteral("Close player"));
    connect(m_close, &QToolButton::clicked, &m_player, &AudioPlayer::stop);

    m_playPause->setObjectName(QStringLiteral("playPauseButton"));
    m_playPause->setAutoRaise(true);
    // A fixed width keeps the slider's left edge still when the icon changes between play and
    // pause.
    m_playPause->setFixedWidth(16);
    connect(m_playPause, &QToolButton::clicked, &m_player, &AudioPlayer::togglePlayPause);

    m_slider->setObjectName(QStringLiteral("positionSlider"));
    // A press reaches the player before the first value does, so the values that follow already
    // count as scrubbing.
    connect(m_slider, &PositionSlider::sliderPressed, this, [this] { m_player.scrubbingChanged(true); });
    connect(m_slider, &PositionSlider::valueChanged, this, &AudioPlayerBar::sliderValueChanged);
    connect(m_slider, &PositionSlider::sliderReleased, this, [this] { m_player.scrubbingChanged(false); });

    for (QLabel* time : {m_elapsed, m_total}) {
        time->setFont(TypeScale::monospace(TypeScale::MonospaceSize::badge));
        ViewPalette::setTextColour(time, ViewPalette::secondary(this));
    }
    m_elapsed->setObjectName(QStringLiteral("elapsedTime"));
    m_total->setObjectName(QStringLiteral("totalTime"));

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(m_title, 1, Qt::AlignTop);
    titleRow->addWidget(m_close, 0, Qt::AlignTop);
    auto* controlsRow = new QHBoxLayout;
    controlsRow->setSpacing(8);
    controlsRow->addWidget(m_playPause);
    controlsRow->addWidget(m_slider, 1);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(m_elapsed);
    timeRow->addStretch(1);
    timeRow->addWidget(m_total);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(titleRow);
    column->addLayout(controlsRow);
    column->addLayout(timeRow);

    connect(&m_player, &AudioPlayer::currentTitleChanged, this, &AudioPlayerBar::showTitle);
    connect(&m_player, &AudioPlayer::isPlayingChanged, this, &AudioPlayerBar::showPlaying);
    connect(&m_player, &AudioPlayer::durationChanged, this, &AudioPlayerBar::showDuration);
    connect(&m_player, &AudioPlayer::currentTimeChanged, this, &AudioPlayerBar::showTime);
    // The signals report only later changes, so the present state is read once here;
    // showDuration() also fills in the time.
    showTitle();
    showPlaying();
    showDuration();
}

int AudioPlayerBar::toSliderValue(double seconds)
{
    // The finite check comes before the clamp, because clamping lets a NaN through and converting
    // that to int is undefined. Fractions of a millisecond are cut off: 1.2345 s gives 1234, and
    // -2 s gives 0.
    const double milliseconds = finiteOr(seconds, 0) * 1000.0;
    return int(std::clamp(milliseconds, 0.0, double(std::numeric_limits<int>::max())));
}

void AudioPlayerBar::showTitle()
{
    m_title->setText(m_player.currentTitle());
    fitTitleHeight();
}

// The title's lines at its width, by the font's metrics: a layout pass that
// hands out minimum heights never cuts the second line's descenders.
void AudioPlayerBar::fitTitleHeight()
{
    // Without a width there is nothing to measure yet; the resize that gives one calls this again.
    // The new minimum may itself resize the title, but at an unchanged width it comes out the
    // same, so this settles.
    if (m_title->width() > 0)
        m_title->setMinimumHeight(m_title->heightForWidth(m_title->width()));
}

bool AudioPlayerBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title && event->type() == QEvent::Resize)
        fitTitleHeight();
    // The event is only observed: the base class returns false, so the title still handles its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

void AudioPlayerBar::showPlaying()
{
    const bool playing = m_player.isPlaying();
    m_playPause->setIcon(Symbol::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), 13,
                                      palette().color(QPalette::ButtonText)));
    m_playPause->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void AudioPlayerBar::showDuration()
{
    // A range of at least one second, so an item without a duration still has a track.
    const QSignalBlocker blocker(m_slider);
    // A new range can push the current value inside it, which would count as a move by the user if
    // the signals were not blocked. A duration of 83.5 s gives 0 to 83500; a NaN becomes 0, then 1
    // s, so 0 to 1000.
    m_slider->setRange(0, toSliderValue(std::max(finiteOr(m_player.duration(), 0), 1.0)));
    m_total->setText(TimeFormatting::clock(finiteOr(m_player.duration(), 0)));
    // The old range may have held the thumb back: a position of 90 s stops at 1000 in a one-second
    // range and reaches 90000 only once the range is longer.
    showTime();
}

void AudioPlayerBar::showTime()
{
    m_elapsed->setText(TimeFormatting::clock(finiteOr(m_player.currentTime(), 0)));
    // While the thumb is held it shows the user's position, not the player's.
    if (!m_slider->isSliderDown()) {
        // An unblocked setValue() would run sliderValueChanged() and make the player seek to the
        // time it has just reported.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(toSliderValue(m_player.currentTime()));
    }
}

void AudioPlayerBar::sliderValueChanged(int value)
{
    const double seconds = value / 1000.0;
    // While the thumb is down, the press has already started scrubbing and the release will end
    // it, so only the time is passed on; 12500 becomes 12.5 s.
    if (m_slider->isSliderDown()) {
        m_player.setCurrentTime(seconds);
        return;
    }
    // A move by keyboard or wheel is a drag of one step: one exact seek.
    m_player.scrubbingChanged(true);
    m_player.setCurrentTime(seconds);
    m_player.scrubbingChanged(false);
}
