#include "views/player/QtMediaPlayback.h"

#include <QtMath>

QtMediaPlayback::QtMediaPlayback(const QUrl& fileURL)
{
    m_player.setAudioOutput(&m_output);
    m_timeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_timeTimer, &QTimer::timeout, this, [this] {
        // Like a periodic observer, the position is reported only while it moves,
        // and not before a pending move has been made.
        if (m_timeCallback && !m_pendingPosition && m_player.playbackState() == QMediaPlayer::PlayingState)
            m_timeCallback(m_player.position() / 1000.0);
    });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia && m_endCallback)
            m_endCallback();
        if (status == QMediaPlayer::InvalidMedia)
            finishDurationLoad(std::nullopt);
        // A file that plays without ever becoming seekable plays from where it is.
        if (status >= QMediaPlayer::BufferedMedia && !m_player.isSeekable())
            m_pendingPosition.reset();
    });
    // Qt drops a position set before the media can seek, even once it is
    // loaded (playback then starts at 0:00); the move waits until then.
    connect(&m_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable && m_pendingPosition) {
            m_player.setPosition(*m_pendingPosition);
            m_pendingPosition.reset();
        }
    });
    connect(&m_player, &QMediaPlayer::durationChanged, this, [this](qint64 milliseconds) {
        if (milliseconds > 0)
            finishDurationLoad(milliseconds / 1000.0);
    });
    connect(&m_player, &QMediaPlayer::errorOccurred, this, [this] { finishDurationLoad(std::nullopt); });
    m_player.setSource(fileURL);
}

QtMediaPlayback::~QtMediaPlayback()
{
    m_player.stop();
}

void QtMediaPlayback::play()
{
    m_player.play();
}

void QtMediaPlayback::pause()
{
    m_player.pause();
}

void QtMediaPlayback::seek(double seconds)
{
    moveTo(seconds);
}

void QtMediaPlayback::seekExactly(double seconds, std::function<void()> completion)
{
    moveTo(seconds);
    if (completion)
        QTimer::singleShot(0, this, std::move(completion));
}

void QtMediaPlayback::moveTo(double seconds)
{
    const qint64 position = qMax<qint64>(0, qRound64(seconds * 1000.0));
    // A position set before the file can seek would be lost; keep it until then.
    if (!m_player.isSeekable())
        m_pendingPosition = position;
    else
        m_player.setPosition(position);
}

void QtMediaPlayback::setTimeObserver(double intervalSeconds, std::function<void(double)> callback)
{
    m_timeCallback = std::move(callback);
    m_timeTimer.start(qMax(1, qRound(intervalSeconds * 1000.0)));
}

void QtMediaPlayback::removeTimeObserver()
{
    m_timeTimer.stop();
    m_timeCallback = nullptr;
}

void QtMediaPlayback::setEndObserver(std::function<void()> callback)
{
    m_endCallback = std::move(callback);
}

void QtMediaPlayback::removeEndObserver()
{
    m_endCallback = nullptr;
}

void QtMediaPlayback::loadDuration(std::function<void(std::optional<double>)> completion)
{
    m_durationCompletion = std::move(completion);
    if (m_player.duration() > 0)
        QTimer::singleShot(0, this, [this] { finishDurationLoad(m_player.duration() / 1000.0); });
    else if (m_player.error() != QMediaPlayer::NoError)
        QTimer::singleShot(0, this, [this] { finishDurationLoad(std::nullopt); });
}

void QtMediaPlayback::finishDurationLoad(std::optional<double> seconds)
{
    if (!m_durationCompletion)
        return;
    auto completion = std::move(m_durationCompletion);
    m_durationCompletion = nullptr;
    completion(seconds);
}
