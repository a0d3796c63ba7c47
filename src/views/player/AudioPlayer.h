#pragma once

#include "views/player/MediaBackend.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class VideoItem;

/// The application's one audio player: plays the audio of one library item at
/// a time and publishes which item is loaded, its title, whether it plays, its
/// duration and the position. Confined to the main thread; each property
/// announces a change only when the value differs.
///
///   AudioPlayer player;                       // Qt Multimedia behind it
///   if (player.audioURL(item)) player.togglePlayback(item);
///   player.play(item, 62.0);                  // from a transcript row
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    /// How often the shown position follows playback, in seconds.
    static constexpr double timeRefreshInterval = 0.25;
    /// Within this many seconds of the end, play starts again from the beginning.
    static constexpr double restartTolerance = 0.25;

    /// Plays through `backend`; without one, through Qt Multimedia.
    explicit AudioPlayer(std::unique_ptr<MediaBackend> backend = nullptr, QObject* parent = nullptr);
    ~AudioPlayer() override;

    std::optional<QUuid> currentItemID() const { return m_currentItemID; }
    QString currentTitle() const { return m_currentTitle; }
    bool isPlaying() const { return m_isPlaying; }
    double duration() const { return m_duration; }
    double currentTime() const { return m_currentTime; }
    /// The position slider writes the position while it is dragged.
    void setCurrentTime(double seconds);
    bool isScrubbing() const { return m_isScrubbing; }

    /// The item's audio file when the item is audio and the file exists now:
    /// the one test of whether an item can be played.
    std::optional<QUrl> audioURL(const VideoItem& item) const;
    /// The row's play button: pauses or resumes the loaded item, otherwise
    /// loads `item` and plays it from the start.
    void togglePlayback(const VideoItem& item);
    /// The player bar's play button; restarts an item that has ended.
    void togglePlayPause();
    /// Plays `item` from `seconds`, exactly; loads it first unless it is loaded.
    void play(const VideoItem& item, double seconds);
    /// The position slider's drag began (true) or ended (false).
    void scrubbingChanged(bool editing);
    /// Unloads the item and resets every property.
    void stop();

signals:
    void currentItemIDChanged();
    void currentTitleChanged();
    void isPlayingChanged();
    void durationChanged();
    void currentTimeChanged();

private:
    bool load(const VideoItem& item);
    void setCurrentItemID(std::optional<QUuid> id);
    void setCurrentTitle(const QString& title);
    void setPlaying(bool playing);
    void setDuration(double seconds);

    std::unique_ptr<MediaBackend> m_backend;
    std::shared_ptr<MediaPlayback> m_playback;
    std::optional<QUuid> m_currentItemID;
    QString m_currentTitle;
    bool m_isPlaying = false;
    double m_duration = 0;
    double m_currentTime = 0;
    bool m_isScrubbing = false;
};
