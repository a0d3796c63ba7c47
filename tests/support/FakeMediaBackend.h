#pragma once

// A media back end that plays nothing: each opened file becomes a
// FakeMediaPlayback that records what the player asked of it and lets the
// test deliver the callbacks (position ticks, end of file, duration, the end
// of a seek) when it wants. Header-only: link the views layer.
//
//   auto backend = std::make_unique<FakeMediaBackend>();
//   FakeMediaBackend* media = backend.get();
//   AudioPlayer player(std::move(backend));
//   player.togglePlayback(item);
//   media->last().tick(12.5);            // the player's position moves on
//   media->last().finishDuration(612.4);

#include "views/player/MediaBackend.h"

#include <QList>

class FakeMediaPlayback : public MediaPlayback
{
public:
    explicit FakeMediaPlayback(const QUrl& fileURL) : url(fileURL) {}

    QUrl url;
    bool playing = false;
    /// Where the last seek put the playback.
    double position = 0;
    /// Every seek: with the default tolerance (false) or exact (true).
    QList<std::pair<double, bool>> seeks;
    double timeInterval = 0;
    std::function<void(double)> timeCallback;
    std::function<void()> endCallback;
    std::function<void(std::optional<double>)> durationCompletion;
    QList<std::function<void()>> seekCompletions;

    void play() override { playing = true; }
    void pause() override { playing = false; }
    void seek(double seconds) override
    {
        position = seconds;
        seeks.append({seconds, false});
    }
    void seekExactly(double seconds, std::function<void()> completion) override
    {
        position = seconds;
        seeks.append({seconds, true});
        if (completion)
            seekCompletions.append(std::move(completion));
    }
    void setTimeObserver(double intervalSeconds, std::function<void(double)> callback) override
    {
        timeInterval = intervalSeconds;
        timeCallback = std::move(callback);
    }
    void removeTimeObserver() override { timeCallback = nullptr; }
    void setEndObserver(std::function<void()> callback) override { endCallback = std::move(callback); }
    void removeEndObserver() override { endCallback = nullptr; }
    void loadDuration(std::function<void(std::optional<double>)> completion) override
    {
        durationCompletion = std::move(completion);
    }

    // What the test drives.

    /// A periodic position report, as the real back end sends every interval.
    void tick(double seconds)
    {
        position = seconds;
        if (timeCallback)
            timeCallback(seconds);
    }
    void reachEnd()
    {
        playing = false;
        if (endCallback)
            endCallback();
    }
    /// Delivers the pending duration load (it is delivered at most once).
    void finishDuration(std::optional<double> seconds)
    {
        auto completion = std::move(durationCompletion);
        durationCompletion = nullptr;
        if (completion)
            completion(seconds);
    }
    /// Ends every seek that waits for its completion.
    void finishSeeks()
    {
        const auto completions = std::move(seekCompletions);
        seekCompletions.clear();
        for (const auto& completion : completions)
            completion();
    }
    bool isObserved() const { return timeCallback && endCallback; }
};

class FakeMediaBackend : public MediaBackend
{
public:
    /// Every playback opened, oldest first; kept alive after the player lets go.
    QList<std::shared_ptr<FakeMediaPlayback>> opened;

    std::shared_ptr<MediaPlayback> open(const QUrl& fileURL) override
    {
        auto playback = std::make_shared<FakeMediaPlayback>(fileURL);
        opened.append(playback);
        return playback;
    }
    FakeMediaPlayback& last() { return *opened.last(); }
};
