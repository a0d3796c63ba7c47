/*
 * Holds the fast manifest reader, built on simdjson, to the results of the one built on Qt's JSON
 * classes. Tables of whole documents and of single record members are turned into manifest text,
 * read by both, and compared in outcome, version, decoded records and undecodable elements. Since
 * two readers could agree on a wrong answer, the document table also states the expected outcome
 * and record count. A separate helper decodes a record through simdjson alone, which shows whether
 * the fast path itself handled it.
 */
#include "library/folder/ManifestReader.h"
#include "library/folder/QtJsonValue.h"
#include "library/folder/RecordReader.h"
#include "library/folder/SimdJsonValue.h"

#include "support/TestCaseName.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Outcome = ManifestContents::Outcome;

// One record as this application writes it, for a member to be replaced.
const char* const goodRecord = R"({"addedAt": "2024-03-05T09:07:02Z", "audioPath": "Media/a.m4a",
  "detectedLanguage": "en", "durationSeconds": 12.5, "id": "0B7C1F5E-8D3A-4C2E-9F10-AA11BB22CC33",
  "isStarred": true, "source": {"youtube": {"videoID": "abc", "watchURL": "https://www.youtube.com/watch?v=abc"}},
  "summaryModel": "m", "summaryProvider": "claude", "thumbnail": {"none": {}}, "title": "A talk",
  "transcriptionStats": "s", "whisperModel": "base"})";

// The records are pasted in as raw bytes, separators included, so a caller can pass malformed or
// duplicate content that a JSON writer would never produce. An empty argument gives an empty list.
QByteArray manifestOf(const QByteArray& records)
{
    return R"({"schemaVersion": 1, "items": [)" + records + "]}";
}

// Both readers must come to the same result on every text: the fast one may
// only be quicker, never of another opinion.
void expectSameReading(const QByteArray& text)
{
    const ManifestContents fast = ManifestReader::read(text);
    const ManifestContents qt = ManifestReader::readWithQt(text);
    // Outcomes are compared as integers so that a failure prints a plain number.
    EXPECT_EQ(int(fast.outcome), int(qt.outcome));
    EXPECT_EQ(fast.schemaVersion, qt.schemaVersion);
    EXPECT_EQ(fast.records, qt.records);
    // This covers the elements that did not decode as well, so a record dropped by one reader
    // cannot go unnoticed.
    EXPECT_EQ(fast.undecodable, qt.undecodable);
}

// The record as the fast path alone decodes it, without falling back to Qt.
std::optional<VideoItemRecord> decodedFast(const QByteArray& record)
{
    // The element refers to memory owned by the parser, so the parser has to outlive the decoding
    // in the return statement.
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    // QByteArray does not promise the padding simdjson needs behind its input; with its default
    // arguments, this call copies the text to a padded buffer where necessary.
    if (parser.parse(record.constData(), std::size_t(record.size())).get(element) != simdjson::SUCCESS)
        return std::nullopt;
    // An empty result can mean that the text did not parse or that the record did not decode;
    // callers cannot tell which.
    return RecordReader<SimdJsonValue>::record(SimdJsonValue(element));
}

// The count covers decoded records only. A document whose elements are all undecodable is still
// expected as read, with 0 records.
struct DocumentCase {
    const char* name;
    QByteArray text;
    Outcome outcome;
    int records;
};

class ManifestDocuments : public ::testing::TestWithParam<DocumentCase>
{
};

TEST_P(ManifestDocuments, ReadAsQtReadsThem)
{
    const DocumentCase& c = GetParam();
    expectSameReading(c.text);
    // Agreement between the readers is not enough here; the result is also checked against the
    // values stated in the table.
    const ManifestContents contents = ManifestReader::read(c.text);
    EXPECT_EQ(int(contents.outcome), int(c.outcome));
    EXPECT_EQ(contents.records.size(), c.records);
}

// Many cases sit on either side of a limit. 9223372036854774784 is 2^63 - 1024, the largest double
// below 2^63, and is another version, while 2^63 itself does not fit a signed 64-bit integer and
// is unreadable. 1.0 and 1e0 count as version 1, but 1.5 is no version. 2e-324 is less than half
// the smallest double, about 4.94e-324, so it would round to zero and the whole text is refused;
// 4.9e-324 rounds to that smallest double and passes, as do zeros written as such.
INSTANTIATE_TEST_SUITE_P(
    Texts, ManifestDocuments,
    ::testing::Values(
        DocumentCase{"one good record", manifestOf(goodRecord), Outcome::read, 1},
        DocumentCase{"empty item list", manifestOf(""), Outcome::read, 0},
        DocumentCase{"not json", "not json", Outcome::unreadable, 0},
        DocumentCase{"garbage after the object", manifestOf("") + " x", Outcome::unreadable, 0},
        DocumentCase{"byte order mark", "\xEF\xBB\xBF" + manifestOf(goodRecord), Outcome::read, 1},
        DocumentCase{"an array", "[1, 2]", Outcome::unreadable, 0},
        DocumentCase{"version as text", R"({"schemaVersion": "1", "items": []})", Outcome::unreadable, 0},
        DocumentCase{"version with a fraction", R"({"schemaVersion": 1.5, "items": []})", Outcome::unreadable, 0},
        DocumentCase{"version written as 1.0", R"({"schemaVersion": 1.0, "items": []})", Outcome::read, 0},
        DocumentCase{"version written as 1e0", R"({"schemaVersion": 1e0, "items": []})", Outcome::read, 0},
        DocumentCase{"version 2", R"({"schemaVersion": 2, "items": []})", Outcome::otherVersion, 0},
        DocumentCase{"version beyond 9e15", R"({"schemaVersion": 9007199254740993, "items": []})",
                     Outcome::otherVersion, 0},
        DocumentCase{"version 1e16", R"({"schemaVersion": 1e16, "items": []})", Outcome::otherVersion, 0},
        DocumentCase{"largest version below 2^63", R"({"schemaVersion": 9223372036854774784, "items": []})",
                     Outcome::otherVersion, 0},
        DocumentCase{"smallest version", R"({"schemaVersion": -9223372036854775808, "items": []})",
                     Outcome::otherVersion, 0},
        DocumentCase{"version 2^63", R"({"schemaVersion": 9223372036854775808, "items": []})", Outcome::unreadable, 0},
        DocumentCase{"version beyond 64 bits", R"({"schemaVersion": 123456789012345678901, "items": []})",
                     Outcome::unreadable, 0},
        DocumentCase{"version out of double range", R"({"schemaVersion": 1e400, "items": []})", Outcome::unreadable, 0},
        DocumentCase{"version named twice, last wins", R"({"schemaVersion": 2, "schemaVersion": 1, "items": []})",
                     Outcome::read, 0},
        DocumentCase{"no item list", R"({"schemaVersion": 1})", Outcome::noItemList, 0},
        DocumentCase{"item list as an object", R"({"schemaVersion": 1, "items": {}})", Outcome::noItemList, 0},
        DocumentCase{"items named twice, last wins", R"({"schemaVersion": 1, "items": 3, "items": [)"
                                                         + QByteArray(goodRecord) + "]}",
                     Outcome::read, 1},
        DocumentCase{"deep nesting inside a record", manifestOf(QByteArray(600, '[') + QByteArray(600, ']')),
                     Outcome::read, 0},
        DocumentCase{"a lone surrogate", manifestOf(R"("\ud800")"), Outcome::read, 0},
        // Numbers too small for a double: Qt refuses the text wherever they are.
        DocumentCase{"version 1e-400", R"({"schemaVersion": 1e-400, "items": []})", Outcome::unreadable, 0},
        DocumentCase{"an element 2e-324", manifestOf("2e-324"), Outcome::unreadable, 0},
        DocumentCase{"an element -1e-400", manifestOf(QByteArray(goodRecord) + ", -1e-400"), Outcome::unreadable, 0},
        DocumentCase{"version 2 beside an element 1e-400", R"({"schemaVersion": 2, "items": [1e-400]})",
                     Outcome::unreadable, 0},
        DocumentCase{"no version beside an element 1e-400", R"({"items": [{"a": [1e-400]}]})", Outcome::unreadable, 0},
        DocumentCase{"an unknown member 1e-2147483649", R"({"schemaVersion": 1, "x": 1e-2147483649, "items": []})",
                     Outcome::unreadable, 0},
        DocumentCase{"a long fraction below a double",
                     manifestOf("0." + QByteArray(400, '0') + "1"), Outcome::unreadable, 0},
        DocumentCase{"the smallest double", manifestOf("4.9e-324"), Outcome::read, 0},
        DocumentCase{"zeros written out", manifestOf("0.0, -0.0, 0e-400, 0E5, -0"), Outcome::read, 0},
        DocumentCase{"version 1.0e0 beside a zero", R"({"schemaVersion": 1.0e0, "x": 0.0, "items": []})",
                     Outcome::read, 0},
        DocumentCase{"a byte-order mark opening a key", manifestOf("{\"\xEF\xBB\xBFid\": 1}"), Outcome::read, 0},
        DocumentCase{"invalid UTF-8", manifestOf("\"\xff\""), Outcome::unreadable, 0}),
    [](const auto& info) { return testCaseName(info.param.name); });

// The value is inserted as raw text rather than as a parsed value, so it may hold invalid numbers
// or even a further member.
struct MemberCase {
    const char* name;
    const char* member; // replaced, or added when the record lacks it
    QByteArray value;   // JSON; empty removes the member
};

class ManifestRecordMembers : public ::testing::TestWithParam<MemberCase>
{
};

// The record with one member replaced, removed or written twice.
QByteArray recordWith(const MemberCase& c)
{
    QJsonObject object = QJsonDocument::fromJson(goodRecord).object();
    object.remove(c.member);
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Compact output starts with the brace directly followed by a key, so position 1 is the place
    // for a new first member. With null for the title the text becomes {"title":null,"addedAt":...
    // and the comma is always followed by another member.
    if (!c.value.isEmpty())
        text.insert(1, '"' + QByteArray(c.member) + "\":" + c.value + ',');
    return text;
}

TEST_P(ManifestRecordMembers, DecodeOrAreKeptAsQtDecidesThem)
{
    const QByteArray record = recordWith(GetParam());
    expectSameReading(manifestOf(record));
    // Next to a good record, the odd one must not affect its neighbour, whichever reader ends up
    // decoding it.
    expectSameReading(manifestOf(record + ',' + goodRecord)); // beside a good one
    // This document is null where Qt refuses the whole record text, as with a duration of 1e-400.
    const QJsonDocument qt = QJsonDocument::fromJson(record);
    // The fast path may decline a record, and then nothing is compared. If it does decode one, Qt
    // must decode it too and to equal values, since an empty optional never equals a filled one.
    if (const auto fast = decodedFast(record); fast && !qt.isNull()) // a text Qt refuses is never read fast
        EXPECT_EQ(fast, RecordReader<QtJsonValue>::record(QtJsonValue(qt.object())));
}

// The fast path takes the records this application writes itself; only the
// odd ones go to Qt.
// Beyond 2^53 a double would round it; the version found is the one written.
TEST(ManifestReaderTest, AnotherVersionIsTheNumberAsWritten)
{
    // 9007199254740993 is 2^53 + 1, which a double would turn into 9007199254740992, and the
    // largest 64-bit value would become 2^63 and no longer fit. 1e16 checks that an exponent still
    // gives an exact integer.
    const std::pair<QByteArray, qint64> cases[] = {
        {"2", 2},
        {"9007199254740993", 9007199254740993},
        {"-9007199254740993", -9007199254740993},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"1e16", 10000000000000000},
    };
    for (const auto& [written, version] : cases) {
        // The number goes into the text exactly as spelled in the table; building the document
        // from a QJsonValue could change its notation.
        const QByteArray text = R"({"schemaVersion": )" + written + R"(, "items": []})";
        expectSameReading(text);
        const ManifestContents contents = ManifestReader::read(text);
        EXPECT_EQ(int(contents.outcome), int(Outcome::otherVersion)) << written.toStdString();
        EXPECT_EQ(contents.schemaVersion, version) << written.toStdString();
    }
}

// Agreement alone would also hold if the fast path declined everything, so this test demands that
// it decodes each of the three source kinds by itself.
TEST(ManifestReaderTest, TheFastPathDecodesRecordsAsWritten)
{
    for (const QByteArray source :
         {R"({"youtube": {"videoID": "abc", "watchURL": "https://www.youtube.com/watch?v=abc"}})",
          R"({"podcastEpisode": {"episodeID": "2", "pageURL": "https://podcasts.apple.com/x?i=2", "showID": "1"}})",
          R"({"localFile": {"bookmark": "AQL/", "lastKnownPath": "/a"}})"}) {
        // Only the source and the thumbnail differ from the good record; the remote thumbnail adds
        // a second address to decode.
        QJsonObject object = QJsonDocument::fromJson(goodRecord).object();
        object["source"] = QJsonDocument::fromJson(source).object();
        object["thumbnail"] = QJsonObject{{"remote", QJsonObject{{"_0", "https://i.ytimg.com/x.jpg"}}}};
        // Indented output, so the fast path also meets line breaks and spaces between the members.
        const QByteArray record = QJsonDocument(object).toJson();
        const auto fast = decodedFast(record);
        // Must be asserted first: if both sides were empty, the comparison below would pass.
        ASSERT_TRUE(fast) << source.constData();
        EXPECT_EQ(fast, RecordReader<QtJsonValue>::record(QtJsonValue(object)));
    }
}

// No case says whether the record decodes, since the test asks only for the same decision as Qt's.
// Dates probe the calendar, such as 29 February in 2024 and in 2023, and a year beginning with a
// full-width digit. "AQL/" is base64 for three bytes, whereas "AQL" lacks its fourth character.
// The last case uses its value to smuggle in a second title, giving "title":"first", "title":
// "second" in the record.
INSTANTIATE_TEST_SUITE_P(
    Members, ManifestRecordMembers,
    ::testing::Values(
        MemberCase{"no id", "id", ""}, MemberCase{"id in lower case", "id", R"("0b7c1f5e-8d3a-4c2e-9f10-aa11bb22cc33")"},
        MemberCase{"id with braces", "id", R"("{0B7C1F5E-8D3A-4C2E-9F10-AA11BB22CC33}")"},
        MemberCase{"id as a number", "id", "7"}, MemberCase{"title null", "title", "null"},
        MemberCase{"title with escapes", "title", R"("a\u00e9\n\"b\" \ud83d\ude00")"},
        MemberCase{"title empty", "title", R"("")"}, MemberCase{"date with an offset", "addedAt", R"("2024-03-05T09:07:02+02:00")"},
        MemberCase{"date without a zone", "addedAt", R"("2024-03-05T09:07:02")"},
        MemberCase{"date at hour 24", "addedAt", R"("2024-03-05T24:00:00Z")"},
        MemberCase{"date in month 13", "addedAt", R"("2024-13-05T09:07:02Z")"},
        MemberCase{"date on 29 February of a leap year", "addedAt", R"("2024-02-29T09:07:02Z")"},
        MemberCase{"date on 29 February of another year", "addedAt", R"("2023-02-29T09:07:02Z")"},
        MemberCase{"date in year 0", "addedAt", R"("0000-03-05T09:07:02Z")"},
        MemberCase{"date with a leap second", "addedAt", R"("2016-12-31T23:59:60Z")"},
        MemberCase{"date with fractions", "addedAt", R"("2024-03-05T09:07:02.5Z")"},
        MemberCase{"date with wide digits", "addedAt", "\"\xef\xbc\x92\x30\x32\x34-03-05T09:07:02Z\""},
        MemberCase{"duration absent", "durationSeconds", ""}, MemberCase{"duration null", "durationSeconds", "null"},
        MemberCase{"duration whole", "durationSeconds", "600"}, MemberCase{"duration negative zero", "durationSeconds", "-0"},
        MemberCase{"duration huge", "durationSeconds", "1e308"},
        MemberCase{"duration too small for a double", "durationSeconds", "1e-400"},
        MemberCase{"duration the smallest double", "durationSeconds", "5e-324"},
        MemberCase{"duration zero with a fraction", "durationSeconds", "0.0"},
        MemberCase{"unknown member too small for a double", "x", "2e-324"},
        MemberCase{"title opening with a byte-order mark", "title", "\"\xEF\xBB\xBFA talk\""},
        MemberCase{"title with a byte-order mark inside", "title", "\"A\xEF\xBB\xBF talk\""},
        MemberCase{"title opening with an escaped byte-order mark", "title", R"("\ufeffA talk")"},
        MemberCase{"duration beyond 2^53", "durationSeconds", "9007199254740993"},
        MemberCase{"duration beyond 64 bits", "durationSeconds", "18446744073709551617"},
        MemberCase{"duration as text", "durationSeconds", R"("12")"},
        MemberCase{"starred false", "isStarred", "false"}, MemberCase{"starred as a number", "isStarred", "1"},
        MemberCase{"language null", "detectedLanguage", "null"}, MemberCase{"language as a list", "detectedLanguage", "[]"},
        MemberCase{"audio path absent", "audioPath", ""},
        MemberCase{"source with two cases", "source",
                   R"({"youtube": {"videoID": "a", "watchURL": "https://y/a"}, "localFile": {"lastKnownPath": "/a"}})"},
        MemberCase{"source with an unknown member too", "source",
                   R"({"youtube": {"videoID": "a", "watchURL": "https://y/a"}, "other": 1})"},
        MemberCase{"source case named twice", "source",
                   R"({"youtube": 1, "youtube": {"videoID": "a", "watchURL": "https://y/a"}})"},
        MemberCase{"source with an empty address", "source", R"({"youtube": {"videoID": "a", "watchURL": ""}})"},
        MemberCase{"source with a bad address", "source", R"({"youtube": {"videoID": "a", "watchURL": "http://[::1"}})"},
        MemberCase{"podcast source", "source",
                   R"({"podcastEpisode": {"episodeID": "2", "pageURL": "https://podcasts.apple.com/x?i=2", "showID": "1"}})"},
        MemberCase{"podcast source without a show", "source",
                   R"({"podcastEpisode": {"episodeID": "2", "pageURL": "https://podcasts.apple.com/x?i=2"}})"},
        MemberCase{"local source with a bookmark", "source", R"({"localFile": {"bookmark": "AQL/", "lastKnownPath": "/a"}})"},
        MemberCase{"local source with a null bookmark", "source", R"({"localFile": {"bookmark": null, "lastKnownPath": "/a"}})"},
        MemberCase{"local source with a bad bookmark", "source", R"({"localFile": {"bookmark": "AQL", "lastKnownPath": "/a"}})"},
        MemberCase{"local source with a member twice", "source",
                   R"({"localFile": {"lastKnownPath": "/a", "lastKnownPath": "/b"}})"},
        MemberCase{"remote thumbnail", "thumbnail", R"({"remote": {"_0": "https://i.ytimg.com/x.jpg"}})"},
        MemberCase{"remote thumbnail without an address", "thumbnail", R"({"remote": {}})"},
        MemberCase{"generated thumbnail", "thumbnail", R"({"generated": {}})"},
        MemberCase{"thumbnail case that is no object", "thumbnail", R"({"none": 1})"},
        MemberCase{"title named twice", "title", R"("first", "title": "second")"}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(ManifestReaderTest, ElementsThatAreNoRecordsAreKeptAsWritten)
{
    // One good record is followed by five elements that are no records: a number, a text, null, an
    // object with too little in it and a list.
    const QByteArray text = manifestOf(QByteArray(goodRecord) + R"(, 7, "x", null, {"id": 1}, [true])");
    expectSameReading(text);
    const ManifestContents contents = ManifestReader::read(text);
    ASSERT_EQ(contents.records.size(), 1);
    ASSERT_EQ(contents.undecodable.size(), 5);
    // Undecodable elements keep their file order, and null takes a place of its own, so the object
    // is at index 3 and the list at index 4.
    EXPECT_EQ(contents.undecodable[0].value, QJsonValue(7));
    EXPECT_EQ(contents.undecodable[3].value, QJsonValue(QJsonObject{{"id", 1}}));
    // The kept text is the element alone, with its quotes but without the comma or space around
    // it.
    EXPECT_EQ(contents.undecodable[1].text, R"("x")");
    EXPECT_EQ(contents.undecodable[4].text, "[true]");
}

TEST(ManifestReaderTest, ManyRecordsKeepTheirFileOrder)
{
    QByteArray records;
    for (int i = 0; i < 500; ++i) {
        QByteArray record = goodRecord;
        // The number in the title records the position in the file, which lets the checks below
        // recognise the order.
        record.replace("A talk", "Talk " + QByteArray::number(i));
        // This hits i = 3, 10, 17 and so on up to 493, which makes 71 undecodable records spread
        // among 429 good ones.
        if (i % 7 == 3)
            record.replace("\"isStarred\": true", "\"isStarred\": 3"); // undecodable
        records += (i ? "," : "") + record;
    }
    const QByteArray text = manifestOf(records);
    // Compares both lists element by element, so any record out of place in the fast result shows
    // up here.
    expectSameReading(text);
    const ManifestContents contents = ManifestReader::read(text);
    // Together the two lists must account for all 500 elements, with none lost or counted twice.
    ASSERT_EQ(contents.records.size() + contents.undecodable.size(), 500);
    EXPECT_EQ(contents.records.first().title, "Talk 0");
    // 499 leaves a remainder of 2 when divided by 7, so the last record is a good one and has to
    // close the decoded list.
    EXPECT_EQ(contents.records.last().title, "Talk 499");
    EXPECT_EQ(contents.undecodable.first().value.toObject().value("title"), "Talk 3");
}

} // namespace
