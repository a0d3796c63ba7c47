#pragma once

#include "library/folder/LibraryLocation.h"
#include "library/folder/LibraryStore.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/tasks/TaskHandle.h"
#include "support/ScriptedPipelineRunner.h"
#include "support/VideoLibraryTestAccess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A library folder of its own for each test, with helpers to lay out what
// an earlier run left on disk.
class VideoLibraryTestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsStore::shared().clear();
        LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(root()));
        QDir().mkpath(root());
    }
    void TearDown() override
    {
        close();
        SettingsStore::shared().clear();
    }

    /// Cancels every run and lets it end before the library (and its runner) goes.
    void close()
    {
        if (!library)
            return;
        for (const auto& item : library->items()) {
            if (const auto task = item->pipelineTask())
                task->cancel();
        }
        if (witness)
            witness->pipelineTask()->cancel();
        if (script) {
            QTest::qWaitFor([&] {
                return std::all_of(script->runs.cbegin(), script->runs.cend(), [](const auto& run) { return run.ended; });
            }, 60'000);
        }
        library.reset();
        script = nullptr;
        witness.reset();
    }

    /// Starts a run for an item outside the library and waits until it has
    /// begun. Runs begin in the order they were asked for, so every run asked
    /// for earlier has begun by then. Answers the witness's index in the runs.
    qsizetype startWitnessRun()
    {
        witness = std::make_shared<VideoItem>(
            VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=witness"), "witness"), "witness");
        VideoLibraryTestAccess::startPipeline(*library, witness, PipelineStart::download);
        const auto index = [&] {
            for (qsizetype i = 0; i < script->runs.size(); ++i) {
                if (script->runs[i].itemID == witness->id())
                    return i;
            }
            return qsizetype(-1);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return index() >= 0; }, 60'000));
        return index();
    }
    /// Cancels the witness's run and waits until it has ended: a run
    /// cancelled earlier has ended by then.
    bool endWitnessRun()
    {
        witness->pipelineTask()->cancel();
        return QTest::qWaitFor([&] { return witness->pipelineTask()->isFinished(); }, 60'000);
    }

    /// The items `filter` lists, in list order.
    static QList<VideoLibrary::ItemPointer> itemsIn(const VideoLibrary& lib, LibraryFilter filter)
    {
        QList<VideoLibrary::ItemPointer> listed;
        for (const auto& item : lib.items()) {
            if (VideoLibrary::isInFilter(*item, filter))
                listed.append(item);
        }
        return listed;
    }

    QString root() const { return folder.filePath("Library"); }
    QString path(const QString& relative) const { return root() + "/" + relative; }
    static QString folderName(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    VideoLibrary& open()
    {
        close();
        auto runner = std::make_unique<ScriptedPipelineRunner>();
        script = runner.get();
        library = std::make_unique<VideoLibrary>(settings, std::move(runner));
        return *library;
    }

    static VideoItemRecord youtubeRecord(const QString& title = "A talk")
    {
        VideoItemRecord record;
        record.id = QUuid::createUuid();
        record.source = {SourceRecord::Kind::youtube, QUrl("https://www.youtube.com/watch?v=abc"), "abc"};
        record.title = title;
        record.addedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2), Qt::UTC);
        return record;
    }
    static VideoItemRecord localRecord(const QString& filePath, std::optional<QByteArray> bookmark = std::nullopt)
    {
        VideoItemRecord record = youtubeRecord("local");
        record.source = {SourceRecord::Kind::localFile, {}, {}, {}, {}, bookmark, filePath};
        return record;
    }

    /// Writes the manifest, and for each record a transcript and, when asked, a summary.
    void writeLibrary(const QList<VideoItemRecord>& records, const QList<bool>& withSummary = {})
    {
        LibraryStore store(QUrl::fromLocalFile(root()));
        store.manifest().save(records);
        for (qsizetype i = 0; i < records.size(); ++i) {
            store.itemFiles().writeTranscript({{0, 1, "Hello"}}, records[i].id);
            if (withSummary.value(i, true))
                store.itemFiles().writeSummary("Summary", records[i].id);
        }
    }
    /// The records of the manifest in `folder`, as a start would read them.
    static std::optional<QList<VideoItemRecord>> storedRecords(const QUrl& folder)
    {
        return LibraryStore(folder).manifest().loadRecords();
    }
    /// The manifest's records once the open library's saves are written.
    QJsonArray manifestItems() const
    {
        if (library)
            library->flushSaves();
        QFile file(path("library.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value("items").toArray();
    }
    static void touch(const QString& filePath, const QByteArray& content = "x")
    {
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir folder;
    AppSettings settings{SettingsStore::shared()};
    std::unique_ptr<VideoLibrary> library;
    ScriptedPipelineRunner* script = nullptr;
    std::shared_ptr<VideoItem> witness;
};
