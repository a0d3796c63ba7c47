/*
 * Checks the four filter counts a library reports, both when a listed item changes and when the
 * list does. The parameterized test opens a library of two items, applies one change through an
 * item's setters, then compares the counts and whether countsChanged was heard. The last test adds
 * and deletes items, and checks that an item no longer listed has no say.
 */
#include "library/VideoLibraryTestFixture.h"

#include "support/TestCaseName.h"
#include "support/VideoLibraryTestAccess.h"

#include <QSignalSpy>

#include <functional>

namespace {

using Stage = VideoItem::Stage;

/// Videos, audio, starred and in-progress counts, in the sidebar's order.
using Counts = std::array<int, 4>;

// Keeps the order of Counts, so {2, 0, 1, 1} reads as two videos, no audio, one starred and one in
// progress.
Counts countsOf(const VideoLibrary& library)
{
    return {library.count(LibraryFilter::videos), library.count(LibraryFilter::audio),
            library.count(LibraryFilter::starred), library.count(LibraryFilter::inProgress)};
}

/// The counts an item's change leaves, starting from one ready video that is
/// not starred and one transcribing video.
struct CountsCase {
    const char* name;
    std::function<void(VideoItem& ready, VideoItem& transcribing)> change;
    Counts expected;
    // Whether countsChanged is heard at all; how often it comes is left open.
    bool announced;
};

class LibraryItemsCountsTest : public VideoLibraryTestFixture, public ::testing::WithParamInterface<CountsCase>
{
};

TEST_P(LibraryItemsCountsTest, AnItemsChangeMovesTheCountsByItsOwnDifference)
{
    writeLibrary({youtubeRecord("Ready"), youtubeRecord("Transcribing")});
    VideoLibrary& lib = open();
    ASSERT_EQ(lib.items().size(), 2);
    VideoItem& ready = *lib.items()[0];
    VideoItem& transcribing = *lib.items()[1];
    // Done before the spy exists, so the signal for this preparation isn't taken for one of the
    // change under test.
    transcribing.setStage(Stage::transcribing(0.1));
    ASSERT_EQ(countsOf(lib), (Counts{2, 0, 0, 1}));

    QSignalSpy counts(&lib, &VideoLibrary::countsChanged);
    GetParam().change(ready, transcribing);
    EXPECT_EQ(countsOf(lib), GetParam().expected);
    EXPECT_EQ(counts.count() > 0, GetParam().announced);
}

// A failed item counts as in progress, which takes that count from 1 to 2. An audio source moves
// the ready item across, from {2, 0} to {1, 1}. The duration is announced although none of the
// four numbers moves.
INSTANTIATE_TEST_SUITE_P(
    Changes, LibraryItemsCountsTest,
    ::testing::Values(
        CountsCase{"AProgressStep", [](VideoItem&, VideoItem& t) { t.setStage(Stage::transcribing(0.2)); },
                   {2, 0, 0, 1}, false},
        CountsCase{"ASegmentBatchAfterTheFirst", [](VideoItem& r, VideoItem&) { r.appendSegments({{9, 10, "more"}}); },
                   {2, 0, 0, 1}, false},
        CountsCase{"AStar", [](VideoItem& r, VideoItem&) { r.setStarred(true); }, {2, 0, 1, 1}, true},
        CountsCase{"AFinishedTranscription", [](VideoItem&, VideoItem& t) { t.setStage(Stage::ready()); },
                   {2, 0, 0, 0}, true},
        CountsCase{"AFailure", [](VideoItem& r, VideoItem&) { r.setStage(Stage::failed(ProcessingStep::summarize, "x")); },
                   {2, 0, 0, 2}, true},
        CountsCase{"ASourceThatIsAudio",
                   [](VideoItem& r, VideoItem&) { r.setSource(VideoItem::Source::localFile(QUrl::fromLocalFile("/m/a.mp3"))); },
                   {1, 1, 0, 1}, true},
        CountsCase{"ADurationOfATranscribedItem", [](VideoItem& r, VideoItem&) { r.setDurationSeconds(3600); },
                   {2, 0, 0, 1}, true}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(LibraryItemsCountsTest, ListChangesCountAgainAndDroppedItemsNoLongerCount)
{
    writeLibrary({youtubeRecord("First"), youtubeRecord("Second")});
    VideoLibrary& lib = open();
    ASSERT_EQ(countsOf(lib), (Counts{2, 0, 0, 0}));

    const auto added = std::make_shared<VideoItem>(
        VideoItem::Source::podcastEpisode(QUrl("https://podcasts.apple.com/x"), "1", "2"), "An episode");
    VideoLibraryTestAccess::insertAndSelect(lib, added);
    // The episode is audio and starts out downloading, so it adds to two counts: {2, 0, 0, 0}
    // becomes {2, 1, 0, 1}.
    EXPECT_EQ(countsOf(lib), (Counts{2, 1, 0, 1}));

    // This copy of the pointer keeps the item alive past its deletion, so its setter can still be
    // called below.
    const auto deleted = lib.items()[1];
    lib.deleteItem(deleted);
    EXPECT_EQ(countsOf(lib), (Counts{1, 1, 0, 1}));
    // Still alive elsewhere (a task may hold it), but no longer listed.
    QSignalSpy counts(&lib, &VideoLibrary::countsChanged);
    deleted->setStarred(true);
    EXPECT_EQ(countsOf(lib), (Counts{1, 1, 0, 1}));
    EXPECT_EQ(counts.count(), 0);
}

} // namespace
