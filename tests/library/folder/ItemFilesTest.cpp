/*
 * Writes and reads back the files kept for each item, namely transcript, summary and thumbnail,
 * and checks stored bytes as well as the answers for missing or damaged files. Fresh ids keep the
 * tests independent of one another, and the first write for an id creates its folder. Loading
 * gives an optional, which keeps an empty transcript or summary apart from one that cannot be
 * read. Failed writes are looked for in the log.
 */
#include "library/folder/ItemFiles.h"
#include "library/folder/StoreFilesFixture.h"
#include "support/LogCapture.h"

#include <QImage>

#include <limits>

namespace {

class ItemFilesTest : public StoreFilesFixture
{
};

TEST_F(ItemFilesTest, TranscriptRoundTripAndEmptyList)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_FALSE(store.itemFiles().hasTranscript(id));
    store.itemFiles().writeTranscript({{0.5, 1.25, "Hello"}, {1.25, 3, "wörld"}}, id);
    EXPECT_TRUE(store.itemFiles().hasTranscript(id));
    EXPECT_EQ(store.itemFiles().loadTranscript(id), (QList<TranscriptSegment>{{0.5, 1.25, "Hello"}, {1.25, 3, "wörld"}}));
    // The JSON is stored in compact form, without line breaks.
    EXPECT_FALSE(read(root() + "/" + upper(id) + "/transcript.json").contains('\n'));

    store.itemFiles().writeTranscript({}, id);
    // An empty list replaces the earlier segments and is stored as an empty array, so "no
    // segments" remains different from "no transcript".
    EXPECT_EQ(read(root() + "/" + upper(id) + "/transcript.json"), "[]");
    const auto empty = store.itemFiles().loadTranscript(id);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(ItemFilesTest, TranscriptTextsBeginningWithAByteOrderMarkKeepIt)
{
    const QUuid id = QUuid::createUuid();
    // A decoder may take a leading U+FEFF for an encoding mark and drop it. The second text
    // consists of two such marks, so losing even one would show.
    const QList<TranscriptSegment> segments{{0, 1, QString(QChar(0xFEFF)) + "Hello"}, {1, 2, QString(2, QChar(0xFEFF))}};
    store.itemFiles().writeTranscript(segments, id);
    EXPECT_EQ(store.itemFiles().loadTranscript(id), segments);
}

TEST_F(ItemFilesTest, TranscriptWithOneBadSegmentDoesNotLoad)
{
    const QUuid id = QUuid::createUuid();
    // The second segment has no "text". One bad entry voids the whole transcript instead of giving
    // a shortened list.
    touch(root() + "/" + upper(id) + "/transcript.json", R"([{"start":0,"end":1,"text":"a"},{"start":1,"end":2}])");
    EXPECT_FALSE(store.itemFiles().loadTranscript(id));
}

TEST_F(ItemFilesTest, NonFiniteSegmentTimesAreWrittenAsZero)
{
    const QUuid id = QUuid::createUuid();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    LogCapture log;
    // JSON has no way to write NaN or infinity, so both times become 0 and the text is kept. This
    // counts as normal operation and must leave no log entry.
    store.itemFiles().writeTranscript({{nan, std::numeric_limits<double>::infinity(), "x"}}, id);
    EXPECT_TRUE(log.texts(category).isEmpty());
    EXPECT_EQ(store.itemFiles().loadTranscript(id), (QList<TranscriptSegment>{{0, 0, "x"}}));
}

TEST_F(ItemFilesTest, SummaryIsStoredExactlyAndInvalidUtf8DoesNotLoad)
{
    const QUuid id = QUuid::createUuid();
    store.itemFiles().writeSummary("# Title\n\nText — with [00:01:02] stamps", id);
    EXPECT_TRUE(store.itemFiles().hasSummary(id));
    EXPECT_EQ(store.itemFiles().loadSummary(id), "# Title\n\nText — with [00:01:02] stamps");
    store.itemFiles().writeSummary("", id);
    EXPECT_EQ(read(root() + "/" + upper(id) + "/summary.md"), "");
    // An empty file loads as empty text. An optional without a value would not equal "" and would
    // fail here.
    EXPECT_EQ(store.itemFiles().loadSummary(id), "");

    // The bytes FF and FE never occur in valid UTF-8, so loading has to refuse the file and not
    // put replacement characters in.
    touch(root() + "/" + upper(id) + "/summary.md", "\xff\xfe broken");
    EXPECT_FALSE(store.itemFiles().loadSummary(id));
}

TEST_F(ItemFilesTest, SummaryKeepsTheByteOrderMarksItBeginsWith)
{
    const QUuid id = QUuid::createUuid();
    // The marks stand before text, twice, and alone. In the last case, dropping the mark would
    // turn the summary into an empty one.
    for (const QString text : {QString(QChar(0xFEFF)) + "Text", QString(2, QChar(0xFEFF)), QString(QChar(0xFEFF))}) {
        store.itemFiles().writeSummary(text, id);
        EXPECT_EQ(read(root() + "/" + upper(id) + "/summary.md"), text.toUtf8());
        // The size is printed because the mark is invisible in a failure message; the three texts
        // have 5, 2 and 1 characters.
        EXPECT_EQ(store.itemFiles().loadSummary(id), text) << text.size();
    }
}

TEST_F(ItemFilesTest, WriteFailuresAreLogged)
{
    const QUuid id = QUuid::createUuid();
    touch(root() + "/" + upper(id)); // a file where the item's folder should be
    LogCapture log;
    store.itemFiles().writeTranscript({}, id);
    store.itemFiles().writeSummary("s", id);
    const QStringList texts = log.texts(category);
    ASSERT_EQ(texts.size(), 2);
    // The entries follow the order of the two calls. What comes after the colon, the reason, is
    // left open.
    EXPECT_TRUE(texts[0].startsWith("Failed to write transcript for " + upper(id) + ": "));
    EXPECT_TRUE(texts[1].startsWith("Failed to write summary for " + upper(id) + ": "));
}

TEST_F(ItemFilesTest, ThumbnailIsWrittenOnce)
{
    const QUuid id = QUuid::createUuid();
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(8, 6, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    EXPECT_FALSE(store.itemFiles().loadThumbnail(id));
    store.itemFiles().writeThumbnail(red, id);
    // The first thumbnail wins: this second write must change nothing, so the pixel read below is
    // still red.
    store.itemFiles().writeThumbnail(blue, id);
    const auto loaded = store.itemFiles().loadThumbnail(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixelColor(0, 0), QColor(Qt::red));
    store.itemFiles().writeThumbnail(QImage(), QUuid::createUuid()); // no image: nothing happens

    // A file that exists but holds no image gives nothing, the same answer as a missing file.
    touch(root() + "/" + upper(id) + "/thumb.png", "not an image");
    EXPECT_FALSE(store.itemFiles().loadThumbnail(id));
}

} // namespace
