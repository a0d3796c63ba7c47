/*
 * Plays one item at a time through a playback object opened by the backend, and turns its
 * callbacks into change signals. load() opens the new playback, tears down the old one with
 * stop(), then registers callbacks for duration, position and end. Each callback first checks that
 * its playback is still the loaded one, since it may arrive late. The published values change
 * through setters that stay silent when nothing differs.
 */
#include "views/player/AudioPlayer.h"

#include "library/items/VideoItem.h"
#include "views/player/QtMediaBackend.h"

#include <QFileInfo>
#include <QPointer>

#include <cmath>

AudioPlayer::AudioPlayer(std::unique_ptr<MediaBackend> backend, QObject* parent)
    : QObject(parent)
    , m_backend(backend ? std::move(backend) : std::make_unique<QtMediaBackend>())
{
}

AudioPlayer::~AudioPlayer()
{
    stop();
}

std::optional<QUrl> AudioPlayer::audioURL(const VideoItem& item) const
{
    if (item.mediaKind() != MediaKind::audio)
        return std::nullopt;
    const std::optional<QUrl> url = item.audioURL();
    // Remote addresses, folders and files that are gone all count as not playable.
    if (!url || !url->isLocalFile() || !QFileInfo(url->toLocalFile()).isFile())
        return std::nullopt;
    return url;
}

void AudioPlayer::togglePlayback(const VideoItem& item)
{
    if (m_currentItemID == item.id()) {
        togglePlayPause();
        return;
    }
    if (!load(item))
        return;
    m_playback->play();
    setPlaying(true);
}

void AudioPlayer::togglePlayPause()
{
    if (!m_playback)
        return;
    if (m_isPlaying) {
        m_playback->pause();
        setPlaying(false);
        return;
    }
    // A duration of 0 means unknown and must not restart, or every resume would begin at 0. With
    // 60 seconds, play at 59.8 starts over, while at 59.7 it resumes.
    if (m_duration > 0 && m_currentTime >= m_duration - restartTolerance) {
        setCurrentTime(0);
        m_playback->seek(0);
    }
    m_playback->play();
    setPlaying(true);
}

void AudioPlayer::play(const VideoItem& item, double seconds)
{
    if (m_currentItemID != item.id() && !load(item))
        return;
    setCurrentTime(seconds);
    if (m_playback) {
        m_playback->seekExactly(seconds);
        m_playback->play();
    }
    setPlaying(true);
}

void AudioPlayer::scrubbingChanged(bool editing)
{
    if (editing) {
        m_isScrubbing = true;
        return;
    }
    if (!m_playback)
        return;
    QPointer<AudioPlayer> self(this);
    // Held weakly, so the callback does not keep an unloaded playback alive. Scrubbing ends only
    // when the seek does; until then, ticks from the old position would pull the slider back.
    std::weak_ptr<MediaPlayback> seekingPlayback = m_playback;
    m_playback->seekExactly(m_currentTime, [self, seekingPlayback] {
        // A seek that ends after its item was unloaded must not touch the next one.
        if (self && self->m_playback && self->m_playback == seekingPlayback.lock())
            self->m_isScrubbing = false;
    });
}

void AudioPlayer::stop()
{
    if (m_playback) {
        // The observers go first, so pausing cannot report back into a player that is being reset.
        m_playback->removeTimeObserver();
        m_playback->removeEndObserver();
        m_playback->pause();
    }
    m_playback.reset();
    setCurrentItemID(std::nullopt);
    setCurrentTitle(QString());
    setPlaying(false);
    setCurrentTime(0);
    setDuration(0);
    m_isScrubbing = false;
}

bool AudioPlayer::load(const VideoItem& item)
{
    const std::optional<QUrl> url = audioURL(item);
    if (!url)
        return false;
    std::shared_ptr<MediaPlayback> playback = m_backend->open(*url);
    if (!playback)
        return false;
    // Only after the new file has opened: a failed load leaves the current item playing.
    stop();
    m_playback = playback;

    setCurrentItemID(item.id());
    setCurrentTitle(item.title());
    setCurrentTime(0);
    const std::optional<double> stored = item.durationSeconds();
    // A missing, infinite, NaN, zero or negative stored value becomes 0, unknown, until the file
    // reports its own.
    setDuration(stored && std::isfinite(*stored) && *stored > 0 ? *stored : 0);

    QPointer<AudioPlayer> self(this);
    std::weak_ptr<MediaPlayback> loaded = playback;
    // m_playback is tested for null first, because lock() gives null for a destroyed playback and
    // two nulls would compare equal.
    auto isStillLoaded = [self, loaded] { return self && self->m_playback && self->m_playback == loaded.lock(); };

    // The file's own duration replaces the stored one, but only while the
    // file it was read from is still the one loaded.
    playback->loadDuration([self, isStillLoaded](std::optional<double> seconds) {
        if (seconds && std::isfinite(*seconds) && *seconds > 0 && isStillLoaded())
            self->setDuration(*seconds);
    });
    playback->setTimeObserver(timeRefreshInterval, [self, isStillLoaded](double seconds) {
        if (isStillLoaded() && !self->m_isScrubbing && std::isfinite(seconds))
            self->setCurrentTime(seconds);
    });
    playback->setEndObserver([self, isStillLoaded] {
        if (!isStillLoaded())
            return;
        self->setPlaying(false);
        // The last tick may be as early as 59.6 of 60 seconds, outside the restart tolerance.
        // Moving to the full duration makes the next play start over.
        self->setCurrentTime(self->m_duration);
    });
    return true;
}

// Moves only the published position; the playback itself seeks when scrubbingChanged(false) is
// called.
void AudioPlayer::setCurrentTime(double seconds)
{
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void AudioPlayer::setCurrentItemID(std::optional<QUuid> id)
{
    if (m_currentItemID == id)
        return;
    // Stored before the signal, so listeners read the new value. Switching items signals twice:
    // first none, then the new one.
    m_currentItemID = id;
    emit currentItemIDChanged();
}

void AudioPlayer::setCurrentTitle(const QString& title)
{
    if (m_currentTitle == title)
        return;
    m_currentTitle = title;
    emit currentTitleChanged();
}

void AudioPlayer::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void AudioPlayer::setDuration(double seconds)
{
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    emit durationChanged();
}
