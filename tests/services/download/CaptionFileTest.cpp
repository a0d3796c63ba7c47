/*
 * Checks what can be learned from a caption file by its name and by its contents. The name alone
 * gives a track's rank and language; the JSON3 contents give timed segments, with milliseconds
 * turned into seconds. The tests call static functions of CaptionFile and keep no state between
 * them, so they can run in any order. Sample files are read through one helper, and malformed
 * input is also written inline.
 */
#include "services/download/CaptionFile.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// EXPECT is used because ASSERT cannot return from a function with a result. If the file can't be
// opened, the test is marked as failed and carries on with empty contents.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(SKIMWELL_TEST_DATA_DIR "/captions/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

TEST(CaptionFileRank, PrefersEnglishThenOtherTracksThenTheOriginal)
{
    // Lower ranks come first. Only the exact tag "en" gets 0; "en-US" shares rank 1 with German
    // and with a file that has no tag.
    EXPECT_EQ(CaptionFile::captionRank("captions.en.json3"), 0);
    EXPECT_EQ(CaptionFile::captionRank("captions.en-US.json3"), 1);
    EXPECT_EQ(CaptionFile::captionRank("captions.de.json3"), 1);
    EXPECT_EQ(CaptionFile::captionRank("captions.json3"), 1);
    EXPECT_EQ(CaptionFile::captionRank("captions.en-orig.json3"), 2);

    EXPECT_EQ(CaptionFile::ranked({"captions.en-orig.json3", "captions.de.json3", "captions.en.json3"}),
              (QStringList{"captions.en.json3", "captions.de.json3", "captions.en-orig.json3"}));
    // Without "en", another track comes before the original; equal ranks keep their order.
    EXPECT_EQ(CaptionFile::ranked({"captions.en-orig.json3", "captions.en-US.json3", "captions.de.json3"}),
              (QStringList{"captions.en-US.json3", "captions.de.json3", "captions.en-orig.json3"}));
}

TEST(CaptionFileLanguage, IsThePrimarySubtagOfTheTrack)
{
    EXPECT_EQ(CaptionFile::languageTag("captions.en-US.json3"), "en-US");
    EXPECT_EQ(CaptionFile::languageCode("captions.en-US.json3"), "en");
    EXPECT_EQ(CaptionFile::languageCode("captions.en-orig.json3"), "en");
    EXPECT_EQ(CaptionFile::languageCode("captions.en.json3"), "en");
    // A missing tag shows up differently in the two functions: the tag is an empty string, the
    // code is no value at all.
    EXPECT_EQ(CaptionFile::languageTag("captions.json3"), "");
    EXPECT_EQ(CaptionFile::languageCode("captions.json3"), std::nullopt);
}

TEST(CaptionFileSegments, TurnsEventsWithStartAndTextIntoSegments)
{
    const QList<TranscriptSegment> segments = CaptionFile::segmentsFromJSON3(fixture("hello-world.json3"));
    // Each segment holds start, end and text. Without a duration the end equals the start, as in
    // {5.0, 5.0}. The last segment starts before the one ahead of it, so segments keep the order
    // of the events and are not sorted by time.
    const QList<TranscriptSegment> expected{
        {1.5, 3.5, "Hello world"},
        {5.0, 5.0, "no duration"},
        {6.0, 6.0, "runs without text"},
        {5.5, 7.5, "overlapping"},
    };
    EXPECT_EQ(segments, expected);
}

TEST(CaptionFileSegments, ReadsAutomaticCaptionsAndDropsLineBreakEvents)
{
    // The first segment ends at 4.16, after the second has begun at 2.16. Such overlaps stay as
    // they are; ends are not cut back.
    const QList<TranscriptSegment> expected{
        {0.16, 4.16, "so today we"},
        {2.16, 6.24, "talk about"},
    };
    EXPECT_EQ(CaptionFile::segmentsFromJSON3(fixture("auto-captions.json3")), expected);
}

TEST(CaptionFileSegments, AFileOfTheWrongShapeGivesNoSegmentsAtAll)
{
    for (const char* name : {"fractional-start.json3", "wrong-run-type.json3", "no-events.json3", "not-json.json3"})
        EXPECT_TRUE(CaptionFile::segmentsFromJSON3(fixture(name)).isEmpty()) << name;

    // Each input has a wrong type in one place: the root, the event list, an event, its start, its
    // duration, its run list or a run. The result is an empty list, not an exception.
    for (const QByteArray& contents : {QByteArray("[]"), QByteArray(R"({"events": {}})"),
                                      QByteArray(R"({"events": [1]})"), QByteArray(R"({"events": [{"tStartMs": "0", "segs": []}]})"),
                                      QByteArray(R"({"events": [{"tStartMs": 0, "dDurMs": true, "segs": [{"utf8": "x"}]}]})"),
                                      QByteArray(R"({"events": [{"tStartMs": 0, "segs": {"utf8": "x"}}]})"),
                                      QByteArray(R"({"events": [{"segs": ["x"]}]})")})
        EXPECT_TRUE(CaptionFile::segmentsFromJSON3(contents).isEmpty()) << contents.toStdString();
}

} // namespace
