/*
 * Every test starts with a library and a player built on fakes, and the fixture keeps raw pointers
 * to the fakes so that a test can look at pipeline runs and playback. A test makes an item with
 * one of the factories and passes it to add, which brings it into the wanted stage and selects it.
 * Teardown stops running work before the objects it uses are destroyed.
 */
#pragma once

// A library over a folder of its own, a player that plays nothing, and
// helpers that put items in any stage into the library, for the detail
// pane's widget tests.

#include "library/folder/LibraryLocation.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/tasks/TaskHandle.h"
#include "support/FakeMediaBackend.h"
#include "support/Screenshot.h"
#include "support/ScriptedPipelineRunner.h"
#include "support/VideoLibraryTestAccess.h"
#include "views/player/AudioPlayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

class DetailViewTestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is shared by the whole process, so values from an earlier test are wiped
        // first. Clearing after the next line would also wipe the library root.
        SettingsStore::shared().clear();
        LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(folder.filePath("Library")));
        QDir().mkpath(folder.filePath("Library"));
        auto runner = std::make_unique<ScriptedPipelineRunner>();
        // Taken before the move, which leaves runner empty. The pointer owns nothing and dangles
        // once the library is gone.
        script = runner.get();
        library = std::make_unique<VideoLibrary>(settings, std::move(runner));
        auto backend = std::make_unique<FakeMediaBackend>();
        media = backend.get();
        player = std::make_unique<AudioPlayer>(std::move(backend));
    }

    void TearDown() override
    {
        for (const auto& item : library->items()) {
            if (const auto task = item->pipelineTask())
                task->cancel();
        }
        // With no runs the condition holds at once. The library must still exist here, because the
        // lambda reads the runner that was handed to it.
        const bool ended = QTest::qWaitFor([&] {
            return std::all_of(script->runs.cbegin(), script->runs.cend(), [](const auto& run) { return run.ended; });
        }, 60'000);
        EXPECT_TRUE(ended);
        player.reset();
        library.reset();
        SettingsStore::shared().clear();
    }

    static std::shared_ptr<VideoItem> youtubeItem(const QString& title = "A talk about rivers")
    {
        return std::make_shared<VideoItem>(
            VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=abc123"), "abc123"), title,
            QUuid::createUuid(), QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2), Qt::LocalTime));
    }
    static std::shared_ptr<VideoItem> podcastItem()
    {
        return std::make_shared<VideoItem>(
            VideoItem::Source::podcastEpisode(QUrl("https://podcasts.apple.com/us/podcast/x/id123?i=456"), "123", "456"),
            "An episode");
    }
    /// A local audio file that exists, so the player can play it.
    std::shared_ptr<VideoItem> localAudioItem()
    {
        const QString path = folder.filePath("talk.wav");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Four bytes are enough since the backend is a fake. The file is flushed and closed when
        // it goes out of scope.
        file.write("RIFF");
        return std::make_shared<VideoItem>(VideoItem::Source::localFile(QUrl::fromLocalFile(path)), "talk");
    }

    /// Puts `item` at the top of the library, in `stage`, and selects it.
    std::shared_ptr<VideoItem> add(std::shared_ptr<VideoItem> item, const VideoItem::Stage& stage)
    {
        // The stage is set before the insertion, so whatever reacts to the selection already finds
        // it.
        item->setStage(stage);
        VideoLibraryTestAccess::insertAndSelect(*library, item);
        return item;
    }

    static QList<TranscriptSegment> segments(std::initializer_list<double> starts)
    {
        QList<TranscriptSegment> list;
        int n = 0;
        for (double start : starts)
            list.append({start, start + 1, QString("  Segment %1 text").arg(n++)});
        return list;
    }

    static QList<TranscriptSegment> manySegments(int count, double step = 4)
    {
        QList<TranscriptSegment> list;
        // Segments touch without gaps: with a step of 4 they run 0–4, 4–8, 8–12.
        for (int i = 0; i < count; ++i)
            list.append({i * step, i * step + step, QString(" Sentence number %1 of the recording.").arg(i)});
        return list;
    }

    static void saveShot(QWidget& widget, const QString& name) { saveScreenshot(widget, name); }

    // Declared before the library and the player, so the folder is removed after both are
    // destroyed.
    QTemporaryDir folder;
    AppSettings settings{SettingsStore::shared()};
    ScriptedPipelineRunner* script = nullptr;
    FakeMediaBackend* media = nullptr;
    std::unique_ptr<VideoLibrary> library;
    std::unique_ptr<AudioPlayer> player;
};
