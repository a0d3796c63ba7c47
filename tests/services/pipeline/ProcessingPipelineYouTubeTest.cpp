/*
 * Runs link items through the whole processing pipeline with a shell script in the place of
 * yt-dlp, and checks which route each run takes and what it leaves behind. A test first calls
 * install to put the script where the installer looks for its binary, sets the settings and canned
 * answers, and only then calls add, because adding the link is what starts the run. From there the
 * test waits on the event loop until the item settles or reaches a given stage. The stages
 * recorded on the way show the route taken, and the item's fields, the Media folder and the saved
 * files show the result.
 */
#include "services/pipeline/ProcessingPipelineFixture.h"

#include <QFile>

namespace {

using Stage = VideoItem::Stage;

// yt-dlp stands in as a small script: the real tool would need the video
// site. It answers --version, writes "captions.en.json3" for a caption fetch
// when CAPTIONS is on, and "Title [id].m4a" with progress lines for a download.
QByteArray fakeYtDlp(bool withCaptions, const QString& captionFixture, bool slowDownload = false)
{
    // The loop remembers the previous argument, so the value after -o becomes the output template.
    // Its folder is where the script puts its files, just as the real tool would.
    QByteArray script = "#!/bin/sh\n"
                        "here=$(dirname \"$0\")\n"
                        "printf '%s\\n' \"$*\" >> \"$here/calls.log\"\n"
                        "if [ \"$1\" = --version ]; then echo 2025.01.15; exit 0; fi\n"
                        "out=''; subs=no; prev=''\n"
                        "for a in \"$@\"; do\n"
                        "  [ \"$prev\" = -o ] && out=\"$a\"\n"
                        "  [ \"$a\" = --write-subs ] && subs=yes\n"
                        "  prev=\"$a\"\n"
                        "done\n"
                        "folder=$(dirname \"$out\")\n"
                        "if [ $subs = yes ]; then\n";
    // Without captions the branch still prints its metadata and exits with 0, so the absent file
    // is the one sign that the video has none.
    script += withCaptions ? "  cp '" + captionFixture.toUtf8() + "' \"$folder/captions.en.json3\"\n"
                           : QByteArray("  :\n");
    // The title and duration here differ from those of the download branch below, Caption Title
    // and 61 against Downloaded Title and 42.5, so a test can tell which call filled the item.
    script += "  printf 'Caption Title\\n61\\nhttps://i.ytimg.com/vi/abc/hq.jpg\\nabc\\n'\n"
              "  exit 0\n"
              "fi\n"
              "echo '[download]  10.0% of 1.00MiB'\n";
    // With exec the sleep takes over the shell's process, so ending that process ends the wait
    // too. A plain sleep would live on as a child after its shell was killed.
    if (slowDownload)
        script += "exec sleep 60\n";
    // The audio file appears only after the last progress line, so a run stopped during the sleep
    // has written none. The fifth line printed is the path of the finished file.
    script += 
              "echo '[download] 100.0% of 1.00MiB'\n"
              "file=\"$folder/Downloaded Title [abc].m4a\"\n"
              "printf 'audio' > \"$file\"\n"
              "printf 'Downloaded Title\\n42.5\\nhttps://i.ytimg.com/vi/abc/max.jpg\\nabc\\n%s\\n' \"$file\"\n";
    return script;
}

class ProcessingPipelineYouTubeTest : public ProcessingPipelineFixture
{
protected:
    // Must run before add. A failed assertion in here leaves only this function, and the test
    // itself goes on.
    void install(bool withCaptions, bool slowDownload = false)
    {
        const QString bin = folder.filePath("bin");
        QDir().mkpath(bin);
        const QString path = bin + "/" + QFileInfo(installer->binaryPath()).fileName();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(fakeYtDlp(withCaptions, QStringLiteral(SKIMWELL_TEST_DATA_DIR "/captions/hello-world.json3"), slowDownload));
        // Closing flushes the script to disk, and Linux refuses to execute a file that is still
        // open for writing.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        settings.setYtDlpInstalledChannel(YtDlpChannel::stable);
    }
    // The library starts out empty, so the first item is the one just added.
    VideoLibrary::ItemPointer add()
    {
        EXPECT_TRUE(library->addLink("https://youtu.be/abc"));
        const auto item = library->items().first();
        recordStages(*item);
        return item;
    }
    // A missing folder gives an empty list as well, so an empty result does not prove that Media
    // exists.
    QStringList mediaFiles() const { return QDir(root() + "/Media").entryList(QDir::Files); }
};

TEST_F(ProcessingPipelineYouTubeTest, CaptionsStandInForDownloadAndTranscription)
{
    // The transcription engine gets no results here, since the captions have to make it
    // unnecessary.
    install(true);
    answerSummaries({"From captions."});
    const auto item = add();
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    EXPECT_EQ(item->title(), "Caption Title");
    // The 61 that the script prints on the second line of its caption metadata.
    EXPECT_EQ(item->durationSeconds(), 61.0);
    EXPECT_EQ(item->thumbnail(), VideoItem::Thumbnail::remote(QUrl("https://i.ytimg.com/vi/abc/hq.jpg")));
    EXPECT_EQ(item->transcriptionStats(), "YouTube captions");
    EXPECT_FALSE(item->whisperModel());
    EXPECT_EQ(item->detectedLanguage(), "en");
    EXPECT_FALSE(item->segments().isEmpty());
    EXPECT_FALSE(item->audioURL());
    EXPECT_TRUE(mediaFiles().isEmpty());
    EXPECT_FALSE(engine->started);
    EXPECT_EQ(stages.first(), Stage::downloading(0, QString("Checking for captions…")));
    // Looks through every recorded stage, because a transcribing stage that came and went would
    // not show in the final one.
    EXPECT_FALSE(std::any_of(stages.cbegin(), stages.cend(),
                             [](const Stage& s) { return s.kind() == Stage::Kind::transcribing; }));
    EXPECT_TRUE(QFile::exists(itemFile(*item, "transcript.json")));
    EXPECT_TRUE(QFile::exists(itemFile(*item, "summary.md")));
}

TEST_F(ProcessingPipelineYouTubeTest, WithoutCaptionsTheAudioIsDownloadedAndTranscribed)
{
    install(false);
    engine->results = {{{{0.0f, 3.0f, " Spoken words."}}, "en"}};
    answerSummaries({"From speech."});
    const auto item = add();
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    EXPECT_EQ(item->title(), "Downloaded Title");
    EXPECT_EQ(item->durationSeconds(), 42.5); // the download's, not the transcript's
    EXPECT_EQ(item->audioURL(), QUrl::fromLocalFile(root() + "/Media/Downloaded Title [abc].m4a"));
    EXPECT_EQ(item->whisperModel(), "base");
    EXPECT_EQ(mediaFiles(), QStringList{"Downloaded Title [abc].m4a"});
    EXPECT_EQ(manifestItems()[0].toObject()["audioPath"], "Media/Downloaded Title [abc].m4a");

    const auto checking = std::find(stages.cbegin(), stages.cend(), Stage::downloading(0, QString("Checking for captions…")));
    ASSERT_NE(checking, stages.cend());
    // This search starts where the caption check was found, so it proves that the plain download
    // stage came after the check and not merely that both occurred.
    EXPECT_TRUE(std::find(checking, stages.cend(), Stage::downloading(0)) != stages.cend());
    // Comes from the script's 100.0% line, which is read as a progress of 1.0.
    EXPECT_TRUE(std::any_of(stages.cbegin(), stages.cend(), [](const Stage& s) {
        return s.kind() == Stage::Kind::downloading && s.progress() == 1.0;
    }));
}

TEST_F(ProcessingPipelineYouTubeTest, WithTheCaptionSettingOffNoCaptionsAreAskedFor)
{
    // Captions are on offer here, so the setting alone can be what keeps them from being used.
    install(true);
    settings.setPreferYouTubeCaptions(false);
    answerSummaries({"S."});
    const auto item = add();
    ASSERT_TRUE(waitUntilTerminal(*item));
    EXPECT_EQ(item->stage(), Stage::ready());
    EXPECT_NE(item->transcriptionStats(), "YouTube captions");
    EXPECT_FALSE(std::any_of(stages.cbegin(), stages.cend(), [](const Stage& s) {
        return s.detail() == QString("Checking for captions…");
    }));
}

TEST_F(ProcessingPipelineYouTubeTest, AFailingDownloadIsRecordedAtDownload)
{
    // No executable installed and the release host has nothing: fetching yt-dlp fails.
    server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(404); });
    // With captions off, the download is the first step that needs yt-dlp, so the failure is
    // recorded there and not at a caption check.
    settings.setPreferYouTubeCaptions(false);
    const auto item = add();
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_TRUE(item->stage().isFailed());
    EXPECT_EQ(item->stage().failedStep(), ProcessingStep::download);
    EXPECT_FALSE(item->stage().message().isEmpty());
    EXPECT_TRUE(std::any_of(stages.cbegin(), stages.cend(),
                            [](const Stage& s) { return s == Stage::downloading(0, QString("Getting yt-dlp…")); }));
}

TEST_F(ProcessingPipelineYouTubeTest, CancellingTheDownloadRecordsNothing)
{
    install(false, true);
    const auto item = add();
    // The script's 10.0% line gives a progress of 0.1, after which it sleeps. Waiting for that
    // stage makes sure the item is deleted in the middle of a running download.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->stage() == Stage::downloading(0.1); }, 60'000));
    // Taken before the deletion, so that the test can still wait for the cancelled run to end.
    const auto task = item->pipelineTask();
    library->deleteItem(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    // The item is still held by the test's own pointer after it has left the library. Stopping the
    // tool must not be recorded on it as a failed download.
    EXPECT_FALSE(item->stage().isFailed());
    EXPECT_TRUE(mediaFiles().isEmpty());
}

} // namespace
