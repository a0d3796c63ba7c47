/*
 * Checks a single item apart from any library: its stages, sources and segments, and above all
 * what it announces. A change can be seen in three ways, through Qt signals, through calls to the
 * item's list observer and through a revision number that needs no listening. The tests count
 * these around the setters to hold both sides of the rule: a real change is told, an equal value
 * is not. Further tests cover the order of segments, streamed text, the transcript's format and
 * the reading of JSON.
 */
#include "library/items/VideoItem.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

VideoItem::Source youtube()
{
    return VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=abc"), "abc");
}

VideoItem::Source localFile(const QString& name)
{
    // Names a path without creating a file there; the tests look at the URL and the extension.
    return VideoItem::Source::localFile(QUrl::fromLocalFile("/media/" + name));
}

// Counts what the list holding an item is told.
struct CountingList : VideoItem::ListObserver {
    int changes = 0;
    int stageChanges = 0;
    void itemChanged(VideoItem&) override { ++changes; }
    void itemStageChanged(VideoItem&) override { ++stageChanges; }
};

TEST(VideoItemTest, NewItemsStartAccordingToTheirSource)
{
    VideoItem remote(youtube(), "t");
    EXPECT_EQ(remote.stage(), VideoItem::Stage::downloading(0));
    EXPECT_FALSE(remote.stage().detail());
    EXPECT_FALSE(remote.audioURL());
    EXPECT_FALSE(remote.isPersisted());

    VideoItem podcast(VideoItem::Source::podcastEpisode(QUrl("https://podcasts.apple.com/x"), "1", "2"), "p");
    EXPECT_EQ(podcast.stage().kind(), VideoItem::Stage::Kind::downloading);

    VideoItem local(localFile("a.mp3"), "a");
    // A local file has nothing to download, so it starts at transcribing and serves as its own
    // audio.
    EXPECT_EQ(local.stage(), VideoItem::Stage::transcribing(0));
    EXPECT_EQ(local.audioURL(), QUrl::fromLocalFile("/media/a.mp3"));
}

TEST(VideoItemTest, RestoredItemsArePersistedWithTheirFilesUnread)
{
    // The inner braces are filled by position, so a value out of place would land in another
    // field. The checks below read back 12.5 as the duration and "base" as the Whisper model.
    VideoItem::Restored restored{
        {QUuid::createUuid(), "t", QDateTime::currentDateTimeUtc(), 12.5, "en", std::nullopt, "base", "claude",
         std::nullopt},
        youtube(),
        VideoItem::Stage::failed(ProcessingStep::summarize, "m"),
        VideoItem::Thumbnail::none()};
    VideoItem item(restored);
    EXPECT_TRUE(item.isPersisted());
    // The segments and the summary are empty below because their files are still unread. This flag
    // tells such an item from one that has no text.
    EXPECT_TRUE(item.needsArtifactLoad());
    EXPECT_TRUE(item.segments().isEmpty());
    EXPECT_TRUE(item.summaryText().isEmpty());
    EXPECT_FALSE(item.isStarred());
    EXPECT_EQ(item.stage(), VideoItem::Stage::failed(ProcessingStep::summarize, "m"));
    EXPECT_EQ(item.durationSeconds(), 12.5);
    EXPECT_EQ(item.whisperModel(), "base");
}

TEST(VideoItemTest, AssigningAnEqualValueAnnouncesNothing)
{
    VideoItem item(youtube(), "t");
    // Set before the spy and the list are attached, so the equal value below has something to
    // match and this change isn't counted.
    item.setStage(VideoItem::Stage::downloading(0.5));
    QSignalSpy stage(&item, &VideoItem::stageChanged);
    CountingList list;
    item.setListObserver(&list);

    item.setStage(VideoItem::Stage::downloading(0.5));
    EXPECT_EQ(stage.count(), 0);
    item.setStage(VideoItem::Stage::downloading(0.6));
    EXPECT_EQ(stage.count(), 1);
    // The fraction is the same, but the added detail makes it a different stage.
    item.setStage(VideoItem::Stage::downloading(0.6, QString("x")));
    EXPECT_EQ(stage.count(), 2);
    item.setTitle("t");
    item.setStarred(false);
    item.setDurationSeconds(std::nullopt);
    // Since the list was attached the stage has really changed twice, and a stage change is told
    // through both calls. Title, star and duration were given the values they had, so they add
    // nothing.
    EXPECT_EQ(list.changes, 2);
    EXPECT_EQ(list.stageChanges, 2);
}

TEST(VideoItemTest, EveryChangeMovesTheRevisionAndEqualValuesDoNot)
{
    VideoItem item(youtube(), "A talk");
    VideoItem other(youtube(), "A talk");
    // Equal content doesn't make equal revisions, so a revision stands for one state of one item.
    EXPECT_NE(item.revision(), other.revision()) << "unique across items";
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"title", [&] { item.setTitle("B"); }},
        {"star", [&] { item.setStarred(true); }},
        {"segments", [&] { item.appendSegments({{0, 1, "x"}}); }},
        {"audioURL", [&] { item.setAudioURL(QUrl::fromLocalFile("/a.m4a")); }},
        {"sourceBookmark", [&] { item.setSourceBookmark(QByteArray("b")); }},
        {"persisted", [&] { item.setPersisted(true); }},
    };
    // The changes run one after another on the same item, so each has to move the revision on from
    // where the last one left it.
    for (const auto& [name, change] : changes) {
        const quint64 before = item.revision();
        change();
        EXPECT_NE(item.revision(), before) << name;
    }
    const quint64 settled = item.revision();
    // The loop has already set this title and this star, so neither call is a change.
    item.setTitle("B");
    item.setStarred(true);
    EXPECT_EQ(item.revision(), settled);
}

// The list's rows follow one signal; each field a row shows or filters by
// must raise it, and the item's other fields must not.
TEST(VideoItemTest, OnlyTheFieldsARowShowsAnnounceAShownChange)
{
    VideoItem item(youtube(), "A talk");
    QSignalSpy shown(&item, &VideoItem::shownFieldChanged);
    // A row here has to differ from what the item holds at that point. Given an equal value, a
    // setter is silent and would look as if its signal were missing.
    const std::vector<std::tuple<const char*, std::function<void()>, bool>> changes{
        {"source", [&] { item.setSource(localFile("b.mp3")); }, true},
        {"title", [&] { item.setTitle("B"); }, true},
        {"duration", [&] { item.setDurationSeconds(12.0); }, true},
        {"thumbnail", [&] { item.setThumbnail(VideoItem::Thumbnail::remote(QUrl("https://example.org/t.jpg"))); }, true},
        {"stage", [&] { item.setStage(VideoItem::Stage::ready()); }, true},
        {"star", [&] { item.setStarred(true); }, true},
        {"summary", [&] { item.setSummaryText("S"); }, false},
        {"live text", [&] { item.setLiveText("L"); }, false},
        {"segments", [&] { item.appendSegments({{0, 1, "x"}}); }, false},
        {"language", [&] { item.setDetectedLanguage(QString("en")); }, false},
    };
    for (const auto& [name, change, announces] : changes) {
        // Cleared for each change, so a count of 1 also means that one setter doesn't announce
        // twice.
        shown.clear();
        change();
        EXPECT_EQ(shown.count(), announces ? 1 : 0) << name;
    }
}

TEST(VideoItemTest, AppendingSegmentsInPlaceAlwaysAnnounces)
{
    VideoItem item(youtube(), "t");
    const TranscriptSegment segment{1, 2, "x"};
    item.setSegments({segment});
    QSignalSpy spy(&item, &VideoItem::segmentsChanged);
    QSignalSpy inserted(&item, &VideoItem::segmentsInserted);
    // A list equal to the present one is no change. An equal segment that is appended, as below,
    // is a new row all the same.
    item.setSegments({segment});
    EXPECT_EQ(spy.count(), 0);
    item.appendSegments({segment});
    ASSERT_EQ(inserted.count(), 1);
    // The arguments are the first new row and the number of rows, here 1 and 1.
    EXPECT_EQ(inserted[0], (QVariantList{qsizetype(1), qsizetype(1)})) << "after the row with the same start";
    EXPECT_EQ(spy.count(), 0) << "the list was not replaced";
    EXPECT_EQ(item.segments().size(), 2);
}

/// A batch sorted into the list by start time, as the parts of a recording
/// transcribed at once deliver them.
struct SortedInCase {
    const char* name;
    QList<double> shown;            ///< starts of the rows already there
    QList<double> batch;            ///< starts of the batch, in the order it comes
    QList<double> expected;         ///< starts afterwards
    QList<QVariantList> announced;  ///< (first, count) of each run, in order
};

class VideoItemSortedInTest : public ::testing::TestWithParam<SortedInCase>
{
};

QList<TranscriptSegment> startingAt(const QList<double>& starts, const QString& tag)
{
    QList<TranscriptSegment> list;
    // The tag in the text tells later which rows were there before and which came with the batch,
    // even where their starts are equal.
    for (double start : starts)
        list.append({start, start + 1, tag + QString::number(start)});
    return list;
}

TEST_P(VideoItemSortedInTest, ABatchGoesInByStartTimeAndEachRunIsAnnounced)
{
    const SortedInCase& c = GetParam();
    VideoItem item(youtube(), "t");
    item.setSegments(startingAt(c.shown, "old "));
    QSignalSpy inserted(&item, &VideoItem::segmentsInserted);
    QList<QList<TranscriptSegment>> seen;
    QObject::connect(&item, &VideoItem::segmentsInserted, [&](qsizetype first, qsizetype count) {
        // Copied while the signal is being delivered, because the new rows have to be in place at
        // the announced position by then.
        seen.append(item.segments().mid(first, count));
    });
    item.appendSegments(startingAt(c.batch, "new "));

    QList<double> starts;
    for (const TranscriptSegment& segment : item.segments())
        starts.append(segment.start);
    EXPECT_EQ(starts, c.expected);
    ASSERT_EQ(inserted.count(), c.announced.size());
    for (qsizetype i = 0; i < c.announced.size(); ++i) {
        QVariantList args = inserted[i];
        // Rebuilt as long long values, so that the types in the variants match those the cases
        // write, such as 1LL.
        EXPECT_EQ((QVariantList{args[0].toLongLong(), args[1].toLongLong()}), c.announced[i]) << i;
        for (const TranscriptSegment& segment : seen[i])
            EXPECT_TRUE(segment.text.startsWith("new ")) << "run " << i << " holds only new rows";
    }
    // A row of the batch that starts with a shown one comes after it.
    for (qsizetype i = 1; i < item.segments().size(); ++i) {
        // In the last case the starts end up as 0, 0, 2, 2, and in both pairs the old row has to
        // come first.
        if (item.segments()[i].start == item.segments()[i - 1].start)
            EXPECT_TRUE(item.segments()[i - 1].text.startsWith("old ")) << i;
    }
}

// Neighbouring new rows make one run, and a run's position takes in the rows added before it. For
// 0, 2, 4 with 1, 3, 5, 6 the 1 goes to row 1, the 3 to row 3, and 5 and 6 together to row 5. The
// batch may come unsorted: 3, 1, 2 still makes a single run of three.
INSTANTIATE_TEST_SUITE_P(
    Batches, VideoItemSortedInTest,
    ::testing::Values(
        SortedInCase{"IntoAnEmptyList", {}, {3, 1, 2}, {1, 2, 3}, {{0LL, 3LL}}},
        SortedInCase{"AtTheEnd", {0, 1}, {2, 3}, {0, 1, 2, 3}, {{2LL, 2LL}}},
        SortedInCase{"BeforeTheFirstRow", {5, 6}, {1, 2}, {1, 2, 5, 6}, {{0LL, 2LL}}},
        SortedInCase{"InTheMiddle", {0, 1, 8, 9}, {4, 5}, {0, 1, 4, 5, 8, 9}, {{2LL, 2LL}}},
        SortedInCase{"InterleavedWithTheShownRows", {0, 2, 4}, {1, 3, 5, 6}, {0, 1, 2, 3, 4, 5, 6},
                     {{1LL, 1LL}, {3LL, 1LL}, {5LL, 2LL}}},
        SortedInCase{"StartingWithAShownRow", {0, 2}, {2, 0}, {0, 0, 2, 2}, {{1LL, 1LL}, {3LL, 1LL}}}),
    [](const ::testing::TestParamInfo<SortedInCase>& info) { return std::string(info.param.name); });

// The one rule for segments that start together, within a batch and across
// batches: they keep the order they arrived in.
TEST(VideoItemTest, SegmentsThatStartTogetherKeepTheOrderTheyArrivedIn)
{
    VideoItem item(youtube(), "t");
    item.appendSegments({{2, 3, "a"}, {1, 2, "b"}, {2, 2.5, "c"}});
    // The first batch is sorted to b, a, c. Then d goes behind a and c, which also start at 2, and
    // e goes behind b. The ends play no part: c ends before a and still follows it.
    item.appendSegments({{2, 4, "d"}, {1, 1.5, "e"}});
    QStringList texts;
    for (const TranscriptSegment& segment : item.segments())
        texts.append(segment.text);
    EXPECT_EQ(texts, (QStringList{"b", "e", "a", "c", "d"}));
}

// A summary streaming in is shown at once, then at most every 0.25 s (the
// throttle's own test holds the timing); the whole text is always set.
TEST(VideoItemTest, AStreamedSummaryShowsAtOnceAndTheWholeTextAlways)
{
    VideoItem item(youtube(), "t");
    QSignalSpy changes(&item, &VideoItem::summaryTextChanged);
    item.setSummaryText({});
    item.streamSummaryText("The");
    EXPECT_EQ(item.summaryText(), "The");
    // The one signal is for the streamed text. Setting the empty text above was no change, as the
    // summary was empty already.
    EXPECT_EQ(changes.count(), 1);

    item.setSummaryText("The whole summary.");
    EXPECT_EQ(item.summaryText(), "The whole summary.");
    item.setSummaryText({});
    // This comes well within 0.25 s of the first streamed text, so it is shown at once only if
    // setting the summary has let the throttle start over.
    item.streamSummaryText("A");
    EXPECT_EQ(item.summaryText(), "A") << "a new summary's first text is shown at once";
}

TEST(VideoItemTest, GeneratedThumbnailsCompareByImageIdentity)
{
    // The two images have equal pixels but separate data. Copies of one QImage share their data,
    // so the same image handed over twice still counts as one.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QImage other(4, 4, QImage::Format_RGB32);
    other.fill(Qt::red);
    EXPECT_EQ(VideoItem::Thumbnail::generated(image), VideoItem::Thumbnail::generated(image));
    EXPECT_NE(VideoItem::Thumbnail::generated(image), VideoItem::Thumbnail::generated(other));
    EXPECT_EQ(VideoItem::Thumbnail::remote(QUrl("https://i/x.jpg")), VideoItem::Thumbnail::remote(QUrl("https://i/x.jpg")));
    EXPECT_NE(VideoItem::Thumbnail::none(), VideoItem::Thumbnail::remote(QUrl("https://i/x.jpg")));
}

TEST(VideoItemTest, TerminalStages)
{
    EXPECT_FALSE(VideoItem::Stage::summarizing().isTerminal());
    // A detail doesn't affect whether a stage is terminal.
    EXPECT_FALSE(VideoItem::Stage::summarizing(QString("d")).isTerminal());
    EXPECT_FALSE(VideoItem::Stage::downloading().isTerminal());
    EXPECT_TRUE(VideoItem::Stage::fileMissing().isTerminal());
    EXPECT_TRUE(VideoItem::Stage::ready().isTerminal());
    EXPECT_TRUE(VideoItem::Stage::failed(ProcessingStep::download, "x").isTerminal());
    // Failed stages are terminal as well, so isTerminal alone doesn't say that an item succeeded;
    // ready is terminal but not failed.
    EXPECT_TRUE(VideoItem::Stage::failed(ProcessingStep::download, "x").isFailed());
    EXPECT_FALSE(VideoItem::Stage::ready().isFailed());
}

TEST(VideoItemTest, MediaKind)
{
    struct Case {
        VideoItem::Source source;
        MediaKind expected;
    };
    // For local files the extension decides, whatever its case, as "talk.MP3" shows. A missing or
    // unknown extension counts as video.
    const Case cases[] = {
        {localFile("talk.MP3"), MediaKind::audio},  {localFile("talk.m4a"), MediaKind::audio},
        {localFile("talk.wav"), MediaKind::audio},  {localFile("clip.mov"), MediaKind::video},
        {localFile("clip.mp4"), MediaKind::video},  {localFile("noextension"), MediaKind::video},
        {localFile("x.unknownext"), MediaKind::video},
        {youtube(), MediaKind::video},
        {VideoItem::Source::podcastEpisode(QUrl("https://podcasts.apple.com/x"), "1", "2"), MediaKind::audio},
    };
    for (const Case& c : cases) {
        VideoItem item(c.source, "t");
        EXPECT_EQ(item.mediaKind(), c.expected) << c.source.fileURL().toString().toStdString();
    }
}

TEST(VideoItemTest, MediaKindFollowsANewSource)
{
    VideoItem item(localFile("clip.mp4"), "t");
    ASSERT_EQ(item.mediaKind(), MediaKind::video);
    // Starts with the old kind, so the check passes only if the slot ran and already read the new
    // one.
    MediaKind seen = MediaKind::video;
    QObject::connect(&item, &VideoItem::sourceChanged, [&] { seen = item.mediaKind(); });
    item.setSource(localFile("talk.mp3"));
    EXPECT_EQ(seen, MediaKind::audio) << "already when the change is announced";
    EXPECT_EQ(item.mediaKind(), MediaKind::audio);
}

TEST(VideoItemTest, TranscriptTextTrimsBlanksButKeepsLineBreaks)
{
    VideoItem item(youtube(), "t");
    // Starts are cut to whole seconds, not rounded, so 5.9 becomes 0:05. 3725.2 is 3600 + 120 + 5
    // and becomes 1:02:05; the hour is left out where there is none.
    item.setSegments({{5.9, 7, "  Hello there"}, {3725.2, 3730, "Last words\t"}});
    EXPECT_EQ(item.transcriptText(), "[0:05] Hello there\n[1:02:05] Last words");

    // The no-break space in front is trimmed like an ordinary blank, while the line break at the
    // end stays.
    item.setSegments({{0, 1, QString::fromUtf8("\u00a0ends in a break\n")}});
    EXPECT_EQ(item.transcriptText(), "[0:00] ends in a break\n");

    item.setSegments({});
    EXPECT_EQ(item.transcriptText(), "");
}

TEST(VideoItemTest, SourceMembers)
{
    const auto local = localFile("a.mp3");
    // A local file has no web address, whereas the remote sources below give back the URL they
    // were made from.
    EXPECT_FALSE(local.webURL());
    EXPECT_EQ(local.kindLabel(), "Local file");
    EXPECT_FALSE(local.isRemote());
    const auto podcast = VideoItem::Source::podcastEpisode(QUrl("https://podcasts.apple.com/x"), "1", "2");
    EXPECT_EQ(podcast.webLinkLabel(), "Open in Apple Podcasts");
    EXPECT_EQ(podcast.kindLabel(), "Apple Podcasts");
    EXPECT_EQ(podcast.webURL(), QUrl("https://podcasts.apple.com/x"));
    EXPECT_EQ(youtube().webLinkLabel(), "Open on YouTube");
    EXPECT_TRUE(youtube().isYouTube());
    EXPECT_EQ(youtube().webURL(), QUrl("https://www.youtube.com/watch?v=abc"));
}

TEST(VideoItemTest, SegmentJsonNeedsEveryKey)
{
    EXPECT_FALSE(TranscriptSegment::fromJson(QJsonObject{{"start", 1}, {"text", "x"}}));
    // All keys are there, but a start held as a string is refused like a missing one; it isn't
    // converted to a number.
    EXPECT_FALSE(TranscriptSegment::fromJson(QJsonObject{{"start", "1"}, {"end", 2}, {"text", "x"}}));
    // An unknown key such as "k" is passed over and doesn't spoil the segment.
    const auto withExtra = TranscriptSegment::fromJson(QJsonObject{{"start", 1}, {"end", 2}, {"text", "x"}, {"k", 3}});
    ASSERT_TRUE(withExtra);
    EXPECT_EQ(*withExtra, (TranscriptSegment{1, 2, "x"}));
}

} // namespace
