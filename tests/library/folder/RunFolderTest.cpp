// The folder a run is handed: it keeps writing where the run started when
// the library switches to another folder, and writes nothing once the
// library is gone.

#include "library/VideoLibraryTestFixture.h"

#include "support/WaitForTask.h"

#include <QTest>

namespace {

class RunFolderTest : public VideoLibraryTestFixture
{
protected:
    /// The folder handed to the run of a new item, its run ended.
    RunFolder folderOfARun(VideoLibrary& lib)
    {
        std::optional<RunFolder> handed;
        script->script = [&](RunFolder folder, std::shared_ptr<VideoItem>, PipelineStart,
                             std::stop_token) -> QCoro::Task<> {
            handed = std::move(folder);
            co_return;
        };
        EXPECT_TRUE(lib.addLink("https://youtu.be/abc"));
        EXPECT_TRUE(script->waitForEnd(0));
        return *handed;
    }
    QString transcriptOf(const QString& folder, const QUuid& id) const
    {
        return folder + "/" + folderName(id) + "/transcript.json";
    }
};

TEST_F(RunFolderTest, ARunWritesIntoTheFolderItStartedWithAfterASwitch)
{
    VideoLibrary& lib = open();
    const RunFolder folder = folderOfARun(lib);
    lib.useDefaultLocation();
    ASSERT_NE(lib.rootURL(), QUrl::fromLocalFile(root()));

    const QUuid id = QUuid::createUuid();
    EXPECT_TRUE(waitForTask(folder.writeTranscript({{0, 1, "Hello"}}, id)));
    EXPECT_TRUE(QFile::exists(transcriptOf(root(), id)));
    EXPECT_FALSE(QFile::exists(transcriptOf(lib.rootURL()->toLocalFile(), id)));
    EXPECT_EQ(folder.mediaURL(), QUrl::fromLocalFile(path("Media")));
}

TEST_F(RunFolderTest, NothingIsWrittenOnceTheLibraryIsGone)
{
    VideoLibrary& lib = open();
    const RunFolder folder = folderOfARun(lib);
    close();

    const QUuid id = QUuid::createUuid();
    EXPECT_FALSE(waitForTask(folder.writeTranscript({{0, 1, "Hello"}}, id)));
    waitForTask(folder.writeSummary("Summary", id));
    folder.saveManifest();
    EXPECT_FALSE(QFileInfo::exists(path(folderName(id))));
}

} // namespace
