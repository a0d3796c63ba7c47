/*
 * Checks the usage events sent when media is added, with a loopback server in place of the real
 * receiver. Each test points the client at the server in SetUp, adds items to a library and
 * compares the names that arrived. The four accepted additions must give one event each, and the
 * refused link none.
 */
#include "library/VideoLibraryTestFixture.h"

#include "platform/net/AnalyticsClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/UsageEventWitness.h"


namespace {

class ItemRunsEventsTest : public VideoLibraryTestFixture
{
protected:
    void SetUp() override
    {
        VideoLibraryTestFixture::SetUp();
        sendUsageEventsTo(server);
    }
    void TearDown() override
    {
        // The server is a member and outlives TearDown, so the client closes while its receiver is
        // still there.
        AnalyticsClient::shared().close();
        VideoLibraryTestFixture::TearDown();
    }

    LoopbackHttpServer server;
};

TEST_F(ItemRunsEventsTest, EachAdditionSendsItsOneEvent)
{
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/abc"));
    // Ends the item by hand: while one is still processing, the next addition would be refused.
    lib.items()[0]->setStage(VideoItem::Stage::ready());
    ASSERT_TRUE(lib.addLink("https://podcasts.apple.com/us/podcast/show/id123?i=456"));
    lib.items()[0]->setStage(VideoItem::Stage::ready());
    lib.addFile(QUrl::fromLocalFile(folder.filePath("talk.wav")));
    lib.items()[0]->setStage(VideoItem::Stage::ready());
    lib.addFile(QUrl::fromLocalFile(folder.filePath("clip.mkv")));
    lib.items()[0]->setStage(VideoItem::Stage::ready());
    EXPECT_FALSE(lib.addLink("no link here"));

    ASSERT_TRUE(server.waitForRequests(4));
    ASSERT_TRUE(waitForAWitnessEvent(server)) << "any event of the refused link went out before it";
    QStringList names = usageEventNames(server);
    // Sorted because the order of arrival is not what is tested; a doubled or extra event would
    // still make the lists differ.
    names.sort();
    EXPECT_EQ(names, (QStringList{"media_added_audio_file", "media_added_podcast", "media_added_video_file",
                                  "media_added_youtube"}));
}

} // namespace
