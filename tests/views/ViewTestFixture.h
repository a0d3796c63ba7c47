#pragma once

// Widget tests over a real library folder: the library fixture's folder and
// scripted runner, an audio player over the fake media back end, and a
// library laid out with an item in every stage.

#include "library/VideoLibraryTestFixture.h"
#include "support/FakeMediaBackend.h"
#include "support/Screenshot.h"
#include "views/player/AudioPlayer.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

class ViewTestFixture : public VideoLibraryTestFixture
{
protected:
    void SetUp() override
    {
        VideoLibraryTestFixture::SetUp();
        auto backend = std::make_unique<FakeMediaBackend>();
        media = backend.get();
        player = std::make_unique<AudioPlayer>(std::move(backend));
        QApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        player.reset();
        VideoLibraryTestFixture::TearDown();
    }

    /// One item in each stage, all of them videos so that one filter shows
    /// them, newest first: downloading, transcribing, summarizing, failed,
    /// ready (starred), file missing.
    struct StagedItems {
        VideoLibrary::ItemPointer downloading, transcribing, summarizing, failed, ready, missing;
    };
    StagedItems openWithEveryStage()
    {
        QList<VideoItemRecord> records;
        for (const QString& title : {"Downloading talk", "Transcribing talk", "Summarizing talk", "Failed talk",
                                     "Ready talk with a title long enough to wrap onto a second line and then some"})
            records.append(youtubeRecord(title));
        records[4].isStarred = true;
        records[4].durationSeconds = 3725;
        VideoItemRecord missing = localRecord(folder.filePath("gone/clip.mp4"));
        missing.title = "Missing clip";
        missing.durationSeconds = 65;
        records.append(missing);
        writeLibrary(records, {true, true, true, false, true, true});
        VideoLibrary& lib = open();
        const auto& items = lib.items();
        StagedItems staged{items[0], items[1], items[2], items[3], items[4], items[5]};
        staged.downloading->setStage(VideoItem::Stage::downloading(0.4567));
        staged.transcribing->setStage(VideoItem::Stage::transcribing(0.42, QString("Loading model…")));
        staged.summarizing->setStage(VideoItem::Stage::summarizing());
        return staged;
    }

    /// A local audio file that exists, added to a fresh library and finished.
    VideoLibrary::ItemPointer addFinishedAudioFile(const QString& name = "episode.mp3")
    {
        const QString path = folder.filePath(name);
        touch(path, "audio");
        library->addFile(QUrl::fromLocalFile(path));
        const auto item = library->items().first();
        item->setStage(VideoItem::Stage::ready());
        return item;
    }

    FakeMediaBackend* media = nullptr;
    std::unique_ptr<AudioPlayer> player;
};
