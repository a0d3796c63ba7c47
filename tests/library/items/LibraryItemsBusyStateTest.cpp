#include "library/VideoLibraryTestFixture.h"

#include <QSignalSpy>

namespace {

class LibraryItemsBusyStateTest : public VideoLibraryTestFixture
{
};

// Views that gate on the busy state redraw on this one signal, so it must
// follow both ways the state moves: the list and an item's stage.
TEST_F(LibraryItemsBusyStateTest, AnnouncesEachChangeOfTheBusyStateOnce)
{
    writeLibrary({youtubeRecord()});
    VideoLibrary& lib = open();
    QSignalSpy busy(&lib, &VideoLibrary::isProcessingChanged);

    ASSERT_TRUE(lib.addLink("https://youtu.be/first"));
    EXPECT_EQ(busy.count(), 1);
    const auto item = lib.items()[0];

    item->setStage(VideoItem::Stage::downloading(0.5));
    item->setStage(VideoItem::Stage::transcribing(0.1));
    EXPECT_EQ(busy.count(), 1) << "moving between unfinished stages keeps the library busy";

    item->setStage(VideoItem::Stage::failed(ProcessingStep::transcribe, "x"));
    EXPECT_EQ(busy.count(), 2);
    EXPECT_FALSE(lib.isProcessing());

    lib.items()[1]->setStage(VideoItem::Stage::summarizing());
    EXPECT_EQ(busy.count(), 3);
    EXPECT_TRUE(lib.isProcessing());

    lib.deleteItem(lib.items()[1]);
    EXPECT_EQ(busy.count(), 4);
    EXPECT_FALSE(lib.isProcessing());
}

} // namespace
