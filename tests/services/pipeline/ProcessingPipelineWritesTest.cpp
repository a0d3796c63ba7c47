// Where and when a run's files reach the disk. Each run goes in a child
// process with the file-call shim preloaded, which traces every file call
// with the thread that made it, or fails the first sync in the library folder.

#include "services/pipeline/ProcessingPipelineFixture.h"

#include "support/ChildTestRun.h"
#include "support/VideoLibraryTestAccess.h"

#include <QImage>
#include <QSet>

#include <algorithm>

#include <unistd.h>

namespace {

using Stage = VideoItem::Stage;

const char* const childMark = "SKIMWELL_PIPELINE_WRITES_CHILD";

ChildTestRun runChild(const char* test, const QString& trace = {})
{
    QProcessEnvironment environment;
    environment.insert(childMark, "1");
    environment.insert("LD_PRELOAD", SKIMWELL_FILE_CALL_SHIM);
    if (!trace.isEmpty()) {
        environment.insert("SKIMWELL_SHIM_TRACE", trace);
        environment.insert("SKIMWELL_SHIM_TRACE_THREADS", "1");
    }
    return ChildTestRun::run(QStringLiteral("ProcessingPipelineWritesChild.") + test, environment);
}

/// One traced file call: "fsync <path> @<thread>", "link <from> <to> @<thread>", ...
struct TracedCall {
    QString call;
    QStringList paths; // a file opened without a name shows as "#<inode> (deleted)"
    long thread = 0;

    bool names(const QString& prefix) const
    {
        return std::any_of(paths.cbegin(), paths.cend(), [&](const QString& path) { return path.startsWith(prefix); });
    }
};

QList<TracedCall> tracedCalls(const QString& trace)
{
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<TracedCall> calls;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(' ');
        if (words.size() >= 3 && words.last().startsWith('@'))
            calls.append({words.first(), words.mid(1, words.size() - 2), words.last().mid(1).toLong()});
    }
    return calls;
}

class ProcessingPipelineWritesChild : public ProcessingPipelineFixture
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(childMark))
            GTEST_SKIP() << "runs in a child process";
        ProcessingPipelineFixture::SetUp();
        settings.setKeepDownloadedAudio(false);
        engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
        answerSummaries({"Summary."});
    }
    void TearDown() override
    {
        if (library)
            ProcessingPipelineFixture::TearDown();
    }

    /// A downloaded item with a frame of its own for a thumbnail.
    VideoLibrary::ItemPointer downloadedItem()
    {
        const auto item = ProcessingPipelineFixture::downloadedItem(audio());
        QImage frame(16, 9, QImage::Format_RGB32);
        frame.fill(Qt::darkCyan);
        item->setThumbnail(VideoItem::Thumbnail::generated(frame));
        return item;
    }
    QString audio() const { return root() + "/Media/download.m4a"; }

    /// Transcribes the item from its audio, the shim armed from the start of
    /// the run to its end, every save written by then.
    void runArmed(const VideoLibrary::ItemPointer& item)
    {
        VideoLibraryTestAccess::insertAndSelect(*library, item);
        library->flushSaves();
        qputenv("SKIMWELL_SHIM_ARMED", "1");
        VideoLibraryTestAccess::startPipeline(*library, item, PipelineStart::transcribe);
        const auto task = item->pipelineTask();
        ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
        library->flushSaves();
        qunsetenv("SKIMWELL_SHIM_ARMED");
    }
};

TEST_F(ProcessingPipelineWritesChild, DISABLED_WritesOneRun)
{
    const auto item = downloadedItem();
    runArmed(item);
    EXPECT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
}

TEST_F(ProcessingPipelineWritesChild, DISABLED_FailsTheTranscriptsSync)
{
    qputenv("SKIMWELL_SHIM_FAIL", "fsync 1 5"); // EIO
    qputenv("SKIMWELL_SHIM_FAIL_BELOW", QFile::encodeName(root()));
    const auto item = downloadedItem();
    runArmed(item);
    EXPECT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    EXPECT_FALSE(QFile::exists(itemFile(*item, "transcript.json")));
    EXPECT_TRUE(QFile::exists(audio())) << "the audio went although its transcript is not on disk";
    EXPECT_EQ(item->audioURL(), QUrl::fromLocalFile(audio()));
    ASSERT_EQ(manifestItems().size(), 1);
    EXPECT_EQ(manifestItems()[0].toObject().value("audioPath"), "Media/download.m4a");
}

// The transcript's write is held at its sync while the main thread goes on
// and the item is deleted: once the write ends, the cancelled run writes
// nothing more (no thumbnail brings the item's folder back).
TEST_F(ProcessingPipelineWritesChild, DISABLED_DeletesTheItemWhileItsTranscriptIsHeld)
{
    const QString trace = folder.filePath("trace");
    const QString release = folder.filePath("release");
    qputenv("SKIMWELL_SHIM_TRACE", QFile::encodeName(trace));
    qputenv("SKIMWELL_SHIM_TRACE_THREADS", "1");
    qputenv("SKIMWELL_SHIM_HOLD_BELOW", QFile::encodeName(root()));
    qputenv("SKIMWELL_SHIM_HOLD_AT", "1");
    qputenv("SKIMWELL_SHIM_RELEASE", QFile::encodeName(release));
    const auto item = downloadedItem();
    VideoLibraryTestAccess::insertAndSelect(*library, item);
    library->flushSaves();
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    VideoLibraryTestAccess::startPipeline(*library, item, PipelineStart::transcribe);
    const auto task = item->pipelineTask();
    const auto held = [&] {
        const QList<TracedCall> calls = tracedCalls(trace);
        return std::any_of(calls.cbegin(), calls.cend(),
                           [&](const TracedCall& call) { return call.call == "fsync" && call.names(root()); });
    };
    ASSERT_TRUE(QTest::qWaitFor(held, 60'000)) << "the transcript's write did not begin";
    EXPECT_FALSE(task->isFinished());

    library->deleteItem(item);
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    library->flushSaves();
    qunsetenv("SKIMWELL_SHIM_ARMED");
    EXPECT_FALSE(QFile::exists(itemFile(*item, "thumb.png")));
    EXPECT_FALSE(QFile::exists(itemFile(*item, "summary.md")));
    EXPECT_TRUE(manifestItems().isEmpty());
}

// The transcript, the thumbnail, the summary and the removal of the audio
// happen on the thread that writes the manifest, never on the main thread.
TEST(ProcessingPipelineWritesTest, TheItemsFilesAreWrittenOnTheManifestsWorker)
{
    QTemporaryDir folder;
    const QString trace = folder.filePath("trace");
    const ChildTestRun child = runChild("DISABLED_WritesOneRun", trace);
    ASSERT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();

    const QList<TracedCall> calls = tracedCalls(trace);
    const QString library = QStringLiteral("/Library/");
    QSet<long> manifestThreads;
    QSet<QString> itemFiles;
    QString itemFolder;
    for (const TracedCall& call : calls) {
        for (const QString& path : call.paths) {
            const QString name = QFileInfo(path).fileName();
            if (path.contains(library + "library.json"))
                manifestThreads.insert(call.thread);
            for (const char* file : {"transcript.json", "summary.md", "thumb.png"}) {
                if (path.contains(library) && name.startsWith(file)) {
                    itemFiles.insert(file);
                    itemFolder = QFileInfo(path).absolutePath();
                }
            }
        }
    }
    ASSERT_EQ(itemFiles, (QSet<QString>{"transcript.json", "summary.md", "thumb.png"})) << child.output.toStdString();
    QSet<long> itemThreads;
    bool audioRemoved = false;
    for (const TracedCall& call : calls) {
        if (call.names(itemFolder))
            itemThreads.insert(call.thread);
        if (call.call == "unlink" && call.names(QFileInfo(itemFolder).absolutePath() + "/Media/download.m4a")) {
            itemThreads.insert(call.thread);
            audioRemoved = true;
        }
    }
    EXPECT_TRUE(audioRemoved);
    ASSERT_EQ(manifestThreads.size(), 1) << "the manifest is written by one worker";
    EXPECT_NE(*manifestThreads.cbegin(), long(getpid())) << "the manifest is written on the main thread";
    EXPECT_EQ(itemThreads, manifestThreads);
}

TEST(ProcessingPipelineWritesTest, ARunCancelledWhileItsWriteIsHeldWritesNothingMore)
{
    const ChildTestRun child = runChild("DISABLED_DeletesTheItemWhileItsTranscriptIsHeld");
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
}

// The audio goes only once its transcript is known to be on disk: a sync
// that fails on the worker keeps it, and the item goes on to its summary.
TEST(ProcessingPipelineWritesTest, AudioStaysWhenTheAwaitedTranscriptWriteFails)
{
    const ChildTestRun child = runChild("DISABLED_FailsTheTranscriptsSync");
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
}

} // namespace
