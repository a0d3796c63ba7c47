/*
 * Tests the audio player's state: which items it accepts, how it loads, pauses, seeks, restarts
 * and stops, and which changes it announces. Most tests put a fake media backend under the player,
 * call the player, and let the fake report ticks, a duration, the end or a finished seek. Both
 * sides are then compared, the player's own values and what the playback was told. Items point to
 * small files in a temporary folder, because the player checks that the file exists. Two tests at
 * the end play generated tones through the real backend and wait for it.
 */
#include "library/items/VideoItem.h"
#include "support/FakeMediaBackend.h"
#include "support/MediaFixtures.h"
#include "views/player/AudioPlayer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

class AudioPlayerTest : public ::testing::Test
{
protected:
    AudioPlayerTest()
    {
        auto backend = std::make_unique<FakeMediaBackend>();
        // The player takes over the backend, so the plain pointer is taken before the move. It is
        // valid only as long as the player lives.
        media = backend.get();
        player = std::make_unique<AudioPlayer>(std::move(backend));
    }

    // The content is not real audio. The fake never decodes it, and the player's checks go by the
    // file's existence and kind.
    QString file(const QString& name)
    {
        const QString path = folder.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("audio");
        return path;
    }
    // Creates the file along with the item. The title is the name without its last extension, so
    // "talk.mp3" becomes "talk", and passing no duration makes an item whose length is unknown.
    std::unique_ptr<VideoItem> localItem(const QString& name, std::optional<double> duration = 600)
    {
        auto item = std::make_unique<VideoItem>(VideoItem::Source::localFile(QUrl::fromLocalFile(file(name))),
                                                QFileInfo(name).completeBaseName());
        item->setDurationSeconds(duration);
        return item;
    }
    // Without a file name the item has no audio address, as for an episode whose audio has not
    // been fetched.
    std::unique_ptr<VideoItem> remoteItem(const VideoItem::Source& source, std::optional<QString> audioFile)
    {
        auto item = std::make_unique<VideoItem>(source, "remote");
        if (audioFile)
            item->setAudioURL(QUrl::fromLocalFile(file(*audioFile)));
        return item;
    }

    QTemporaryDir folder;
    FakeMediaBackend* media = nullptr;
    // Declared after the folder, so the player is destroyed before the files it may have open are
    // removed.
    std::unique_ptr<AudioPlayer> player;
};

TEST_F(AudioPlayerTest, OnlyAudioItemsWhoseFileExistsArePlayable)
{
    const auto youtube = remoteItem(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=a"), "a"), "kept.m4a");
    const auto podcast = remoteItem(VideoItem::Source::podcastEpisode(QUrl("https://podcasts.apple.com/x/id1?i=2"), "1", "2"),
                                    "episode.mp3");
    const auto podcastWithoutAudio =
        remoteItem(VideoItem::Source::podcastEpisode(QUrl("https://podcasts.apple.com/x/id1?i=3"), "1", "3"), std::nullopt);
    const auto video = localItem("clip.mp4");
    const auto audio = localItem("talk.mp3");
    auto gone = localItem("gone.wav");
    // The item keeps its address and only the file goes, so the refusal must come from a look at
    // the disk.
    QFile::remove(gone->audioURL()->toLocalFile());

    EXPECT_FALSE(player->audioURL(*youtube));
    EXPECT_FALSE(player->audioURL(*video));
    EXPECT_FALSE(player->audioURL(*podcastWithoutAudio));
    EXPECT_FALSE(player->audioURL(*gone));
    EXPECT_EQ(player->audioURL(*podcast), podcast->audioURL());
    EXPECT_EQ(player->audioURL(*audio), audio->audioURL());

    player->togglePlayback(*youtube);
    player->play(*video, 5);
    // The two refused calls may not even open a playback; checking the current item alone would
    // miss that.
    EXPECT_TRUE(media->opened.isEmpty());
    EXPECT_FALSE(player->currentItemID());
}

TEST_F(AudioPlayerTest, TogglePlaybackLoadsPlaysPausesAndResumes)
{
    const auto item = localItem("talk.mp3", 600);
    player->togglePlayback(*item);

    ASSERT_EQ(media->opened.size(), 1);
    // This reference is used through the whole test, which works because pausing and resuming keep
    // the same playback. The count of opened playbacks at the end confirms it.
    FakeMediaPlayback& playback = media->last();
    EXPECT_EQ(playback.url, item->audioURL());
    EXPECT_TRUE(playback.playing);
    EXPECT_TRUE(playback.isObserved());
    // The player asks for a position report four times a second.
    EXPECT_EQ(playback.timeInterval, 0.25);
    EXPECT_EQ(player->currentItemID(), item->id());
    EXPECT_EQ(player->currentTitle(), "talk");
    EXPECT_EQ(player->duration(), 600);
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_TRUE(player->isPlaying());

    playback.tick(42);
    player->togglePlayback(*item);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(playback.playing);

    player->togglePlayback(*item);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(playback.seeks.isEmpty()) << "resuming does not move the position";
    EXPECT_EQ(player->currentTime(), 42);
    EXPECT_EQ(media->opened.size(), 1);
}

TEST_F(AudioPlayerTest, AnUnplayableItemLeavesThePlayingItemAlone)
{
    const auto playing = localItem("talk.mp3");
    auto deleted = localItem("deleted.mp3");
    player->togglePlayback(*playing);
    // Removed after the item was made, as when a file disappears while its row is still listed.
    QFile::remove(deleted->audioURL()->toLocalFile());

    player->togglePlayback(*deleted);
    player->play(*deleted, 3);

    // The check comes before the switch: if the player unloaded first and looked at the file
    // afterwards, the running item would be lost here.
    EXPECT_EQ(player->currentItemID(), playing->id());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(media->last().playing);
    EXPECT_EQ(media->opened.size(), 1);
}

TEST_F(AudioPlayerTest, TheEndOfTheItemStopsAtTheEndAndPlayStartsOver)
{
    const auto item = localItem("talk.mp3", 90);
    player->togglePlayback(*item);
    media->last().tick(89.9);
    media->last().reachEnd();

    EXPECT_FALSE(player->isPlaying());
    // The last tick was at 89.9, so the player itself has to move the position to the full
    // duration when the end is reported.
    EXPECT_EQ(player->currentTime(), 90);

    player->togglePlayPause();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
    ASSERT_EQ(media->last().seeks.size(), 1);
    // Starting over is an inexact seek to 0, unlike the exact ones made for a chosen time.
    EXPECT_EQ(media->last().seeks[0], std::make_pair(0.0, false));
}

// A position at which playback is paused, and whether the next play is expected to start over. A
// duration of 0 stands for an unknown one.
struct RestartCase {
    const char* name;
    double duration;
    double pausedAt;
    bool restarts;
};

class AudioPlayerRestartTest : public AudioPlayerTest, public ::testing::WithParamInterface<RestartCase>
{
};

TEST_P(AudioPlayerRestartTest, PlayNearTheEndStartsFromTheBeginning)
{
    const RestartCase c = GetParam();
    const auto item = localItem("talk.mp3", c.duration > 0 ? std::optional(c.duration) : std::nullopt);
    player->togglePlayback(*item);
    // Paused first, so that the call under test is a play and not a pause.
    player->togglePlayPause();
    // A drag puts the position anywhere without ticks. The order matters: begin, set the time,
    // release, then let the seek finish. Its seek is cleared from the list, so only one made by
    // the restart is counted below.
    player->scrubbingChanged(true);
    player->setCurrentTime(c.pausedAt);
    player->scrubbingChanged(false);
    media->last().finishSeeks();
    media->last().seeks.clear();

    player->togglePlayPause();

    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), c.restarts ? 0 : c.pausedAt);
    EXPECT_EQ(media->last().seeks.size(), c.restarts ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioPlayerRestartTest,
                         ::testing::Values(RestartCase{"inTheLastSecond", 100, 99.9, true},
                                           RestartCase{"atTheLastQuarterSecond", 100, 99.75, true},
                                           RestartCase{"aSecondBeforeTheEnd", 100, 99, false},
                                           RestartCase{"early", 100, 10, false},
                                           RestartCase{"unknownDurationAtTheStart", 0, 0, false},
                                           RestartCase{"unknownDuration", 0, 50, false}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

TEST_F(AudioPlayerTest, PlayFromATimeSwitchesItemsAndSeeksExactly)
{
    const auto first = localItem("first.mp3", 100);
    const auto second = localItem("second.mp3", 200);
    player->togglePlayback(*first);
    // Kept to look at the first playback after the switch: it must be paused and cut off from the
    // player, or two items would sound at once.
    FakeMediaPlayback& old = media->last();

    player->play(*second, 62.5);

    EXPECT_FALSE(old.playing);
    EXPECT_FALSE(old.isObserved());
    ASSERT_EQ(media->opened.size(), 2);
    FakeMediaPlayback& now = media->last();
    EXPECT_EQ(player->currentItemID(), second->id());
    EXPECT_EQ(player->duration(), 200);
    EXPECT_EQ(player->currentTime(), 62.5);
    ASSERT_EQ(now.seeks.size(), 1);
    // The player's position is already 62.5 before the seek has finished, and the seek is exact so
    // that the audio begins where the caller asked.
    EXPECT_EQ(now.seeks[0], std::make_pair(62.5, true));
    EXPECT_TRUE(now.playing);
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(AudioPlayerTest, PlayFromATimeOfTheLoadedItemJumpsWithoutReloading)
{
    const auto item = localItem("talk.mp3", 300);
    player->togglePlayback(*item);
    media->last().finishDuration(312);
    // Neither the title nor the duration is read from the item again for a loaded item: the old
    // title and the file's 312 seconds both stay. The player was paused before, so play() also has
    // to resume.
    item->setTitle("Renamed");
    player->togglePlayPause();

    player->play(*item, 120);

    EXPECT_EQ(media->opened.size(), 1);
    EXPECT_EQ(player->duration(), 312);
    EXPECT_EQ(player->currentTitle(), "talk");
    EXPECT_EQ(player->currentTime(), 120);
    EXPECT_TRUE(player->isPlaying());
}

// The duration stored with the item, the one the file reports, and the one the player must end up
// with.
struct DurationCase {
    const char* name;
    std::optional<double> stored;
    std::optional<double> loaded;
    double expected;
};

class AudioPlayerDurationTest : public AudioPlayerTest, public ::testing::WithParamInterface<DurationCase>
{
};

TEST_P(AudioPlayerDurationTest, TheFilesDurationReplacesTheStoredOneWhenUsable)
{
    const DurationCase c = GetParam();
    const auto item = localItem("talk.mp3", c.stored);
    // The stored duration applies from loading on; the report from the file comes later and may
    // replace it.
    player->togglePlayback(*item);
    media->last().finishDuration(c.loaded);
    EXPECT_EQ(player->duration(), c.expected);
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A reported duration counts only if it is finite and above zero; otherwise the stored one stays.
// The stored one has to be finite too, and with neither usable the player answers 0, never NaN or
// infinity.
INSTANTIATE_TEST_SUITE_P(Cases, AudioPlayerDurationTest,
                         ::testing::Values(DurationCase{"loadedReplacesStored", 600, 612.4, 612.4},
                                           DurationCase{"loadedWithoutStored", std::nullopt, 30, 30},
                                           DurationCase{"noneLoaded", 600, std::nullopt, 600},
                                           DurationCase{"infiniteLoaded", 600, inf, 600},
                                           DurationCase{"nanLoaded", 600, nan, 600},
                                           DurationCase{"zeroLoaded", 600, 0, 600},
                                           DurationCase{"negativeLoaded", 600, -4, 600},
                                           DurationCase{"neither", std::nullopt, std::nullopt, 0},
                                           DurationCase{"nanStored", nan, std::nullopt, 0},
                                           DurationCase{"infiniteStored", inf, std::nullopt, 0}),
    [](const ::testing::TestParamInfo<DurationCase>& info) { return std::string(info.param.name); });

TEST_F(AudioPlayerTest, ADurationThatArrivesAfterItsItemWasUnloadedIsDropped)
{
    const auto first = localItem("first.mp3", 100);
    const auto second = localItem("second.mp3", 200);
    player->togglePlayback(*first);
    FakeMediaPlayback& old = media->last();
    player->togglePlayback(*second);

    // The first item's late answer must not overwrite the second item's 200 seconds. After stop()
    // there is no item at all, so the duration has to stay 0.
    old.finishDuration(111);
    EXPECT_EQ(player->duration(), 200);

    player->stop();
    media->last().finishDuration(222);
    EXPECT_EQ(player->duration(), 0);
}

TEST_F(AudioPlayerTest, DraggingTheSliderHoldsThePositionUntilTheSeekEnds)
{
    const auto item = localItem("talk.mp3", 100);
    player->togglePlayback(*item);
    FakeMediaPlayback& playback = media->last();
    playback.tick(10);

    // From here until the seek has finished, ticks are dropped. The hold has two parts, the drag
    // and the seek after it; ending it on release would let the tick at 10.5 throw the slider back
    // from 70.
    player->scrubbingChanged(true);
    playback.tick(10.25);
    EXPECT_EQ(player->currentTime(), 10) << "ticks during a drag are dropped";
    player->setCurrentTime(70);
    EXPECT_TRUE(playback.seeks.isEmpty()) << "the audio is not moved during the drag";

    player->scrubbingChanged(false);
    ASSERT_EQ(playback.seeks.size(), 1);
    EXPECT_EQ(playback.seeks[0], std::make_pair(70.0, true));
    playback.tick(10.5);
    EXPECT_EQ(player->currentTime(), 70) << "ticks wait for the seek to end";
    EXPECT_TRUE(player->isPlaying());

    playback.finishSeeks();
    EXPECT_FALSE(player->isScrubbing());
    playback.tick(70.25);
    EXPECT_EQ(player->currentTime(), 70.25);
}

TEST_F(AudioPlayerTest, DraggingWhilePausedStaysPaused)
{
    const auto item = localItem("talk.mp3", 100);
    player->togglePlayback(*item);
    // Paused before the drag, so neither releasing the slider nor finishing the seek may start the
    // audio.
    player->togglePlayPause();
    player->scrubbingChanged(true);
    player->setCurrentTime(50);
    player->scrubbingChanged(false);
    media->last().finishSeeks();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(media->last().playing);
    EXPECT_EQ(player->currentTime(), 50);
}

TEST_F(AudioPlayerTest, StopResetsEverythingAndClearsADrag)
{
    const auto item = localItem("talk.mp3", 100);
    player->togglePlayback(*item);
    media->last().tick(30);
    // The drag is deliberately left open: if stop() kept it, the next item's ticks would be
    // dropped from the start.
    player->scrubbingChanged(true);

    player->stop();

    EXPECT_FALSE(player->currentItemID());
    EXPECT_EQ(player->currentTitle(), "");
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_EQ(player->duration(), 0);
    EXPECT_FALSE(player->isScrubbing());
    EXPECT_FALSE(media->last().playing);
    EXPECT_FALSE(media->last().isObserved());
    // The old playback's callbacks no longer reach the player.
    media->last().tick(31);
    EXPECT_EQ(player->currentTime(), 0);
}

// With nothing loaded, all three calls must do nothing. Adding up the counts works as a check
// because none can be negative.
TEST_F(AudioPlayerTest, StopWithNothingLoadedAnnouncesNothing)
{
    QSignalSpy item(player.get(), &AudioPlayer::currentItemIDChanged);
    QSignalSpy title(player.get(), &AudioPlayer::currentTitleChanged);
    QSignalSpy playing(player.get(), &AudioPlayer::isPlayingChanged);
    QSignalSpy time(player.get(), &AudioPlayer::currentTimeChanged);
    QSignalSpy duration(player.get(), &AudioPlayer::durationChanged);
    player->stop();
    player->togglePlayPause();
    player->scrubbingChanged(false);
    EXPECT_EQ(item.count() + title.count() + playing.count() + time.count() + duration.count(), 0);
}

TEST_F(AudioPlayerTest, ThePositionAnnouncesOnlyChanges)
{
    const auto item = localItem("talk.mp3", 100);
    player->togglePlayback(*item);
    QSignalSpy time(player.get(), &AudioPlayer::currentTimeChanged);
    media->last().tick(1);
    media->last().tick(1);
    media->last().tick(1.25);
    // Three ticks but two values, 1 and 1.25: the repeated one is not announced.
    EXPECT_EQ(time.count(), 2);
}

// The real back end, on a generated file: it loads the file's duration and
// reports the end. Without an audio device Qt's GStreamer back end plays into
// a silent sink, so this runs on a headless machine as well.
TEST(AudioPlayerRealBackendTest, PlaysAGeneratedFileToItsEnd)
{
    // Declared before the player, so the file is still there when the player is destroyed.
    QTemporaryDir folder;
    const QString path = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(path, 1.0)) << MediaFixtures::lastError().toStdString();
    VideoItem item(VideoItem::Source::localFile(QUrl::fromLocalFile(path)), "tone");
    AudioPlayer player;

    player.togglePlayback(item);
    ASSERT_EQ(player.currentItemID(), item.id());
    // The item has no stored duration, so a value above 0 can only have come from the file, and it
    // comes after loading has gone on in the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.duration() > 0; }, 60'000));
    // A tenth of a second is allowed because the length a real decoder reports need not be exactly
    // the requested second.
    EXPECT_NEAR(player.duration(), 1.0, 0.1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 30000)) << "the end of the file was not reported";
    // The position has to be set to the duration at the end, since the last regular report usually
    // comes a little before it.
    EXPECT_EQ(player.currentTime(), player.duration());
}

// A transcript row's play button with nothing loaded: the file is opened and
// must start at the row's time, not at 0:00 (Qt drops a position set before
// the file can seek).
TEST(AudioPlayerRealBackendTest, PlayingFromATimeWithNothingLoadedStartsThere)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(path, 8.0)) << MediaFixtures::lastError().toStdString();
    VideoItem item(VideoItem::Source::localFile(QUrl::fromLocalFile(path)), "tone");
    AudioPlayer player;
    QList<double> reported;
    // Collects each announced position, so a brief jump back to the start is caught even if the
    // position is right again when the test looks.
    QObject::connect(&player, &AudioPlayer::currentTimeChanged, [&] { reported.append(player.currentTime()); });

    player.play(item, 4.0);
    ASSERT_EQ(player.currentItemID(), item.id());
    // Waits past 4.0, as the player may announce the wanted time before any sound is played; only
    // a later time shows that playback is running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentTime() > 4.1; }, 30000)) << "playback did not move on";
    ASSERT_FALSE(reported.isEmpty());
    // The smallest position announced decides. The bound of 3.95 leaves 0.05 seconds for a seek
    // that lands slightly early, while a start from 0:00 would be far below it.
    EXPECT_GE(*std::min_element(reported.cbegin(), reported.cend()), 3.95)
        << "playback went back before the row's time";
    player.stop();
}

} // namespace
