#pragma once

#include "views/player/MediaBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QTimer>

/// One file loaded into a QMediaPlayer. Positions are handed to Qt in whole
/// milliseconds. Qt reports no end of a seek, so a seek's completion runs once
/// the player has taken the new position, on the next turn of the event loop.
/// A move asked for before the file can seek is made once it can.
class QtMediaPlayback : public QObject, public MediaPlayback
{
    Q_OBJECT
public:
    explicit QtMediaPlayback(const QUrl& fileURL);
    ~QtMediaPlayback() override;

    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void seekExactly(double seconds, std::function<void()> completion) override;
    void setTimeObserver(double intervalSeconds, std::function<void(double)> callback) override;
    void removeTimeObserver() override;
    void setEndObserver(std::function<void()> callback) override;
    void removeEndObserver() override;
    void loadDuration(std::function<void(std::optional<double>)> completion) override;

private:
    void moveTo(double seconds);
    void finishDurationLoad(std::optional<double> seconds);

    QAudioOutput m_output;
    QMediaPlayer m_player;
    QTimer m_timeTimer;
    std::function<void(double)> m_timeCallback;
    std::function<void()> m_endCallback;
    std::function<void(std::optional<double>)> m_durationCompletion;
    std::optional<qint64> m_pendingPosition;
};
