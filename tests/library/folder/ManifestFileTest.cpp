/*
 * Drives the manifest, library.json, through LibraryStore on a real temporary folder: tests put
 * bytes or records on disk, load or save them, then compare the records, the file's bytes and the
 * captured log lines. A load gives either a list, possibly empty, or no list when the file is
 * missing or refused. Elements that do not decode are left out of that list, yet must survive
 * saving byte for byte. Stores are often built anew on the same folder, so that what is checked
 * has passed through the file. One test skips the file and calls the record decoder directly.
 */
#include "library/folder/LibraryStore.h"
#include "library/folder/ManifestFile.h"
#include "library/folder/ManifestReader.h"
#include "library/folder/QtJsonValue.h"
#include "library/folder/RecordReader.h"
#include "support/LogCapture.h"
#include "support/TestCaseName.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr auto category = "Skimwell.LibraryStore";

class ManifestFileTest : public ::testing::Test
{
protected:
    // Each test gets a fresh fixture and so its own directory, removed with its content when the
    // fixture is destroyed. The Lib folder inside does not exist until writeManifest or a
    // LibraryStore creates it.
    QTemporaryDir folder;
    QString root() const { return folder.filePath("Lib"); }
    QString manifestPath() const { return root() + "/library.json"; }

    // A failed ASSERT_TRUE leaves only this helper, not the calling test, which runs on with the
    // failure recorded. The assertion also needs the function to return void.
    void writeManifest(const QByteArray& bytes)
    {
        // Tests may write the manifest before any store exists, so the folder has to be made here
        // or the open would fail.
        QDir().mkpath(root());
        QFile file(manifestPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened gives the same empty array as an empty file, so comparisons
    // against non-empty content fail in both cases.
    QByteArray readManifest() const
    {
        QFile file(manifestPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A baseline with just enough members to decode; tests remove, replace or add one member, so
    // that this member alone decides the result.
    static QJsonObject recordJson(const QString& id, const QString& title = "T")
    {
        return QJsonObject{{"id", id},
                           {"source", QJsonObject{{"youtube", QJsonObject{{"watchURL", "https://www.youtube.com/watch?v=a"},
                                                                          {"videoID", "a"}}}}},
                           {"title", title},
                           {"addedAt", "2024-03-05T09:07:02Z"},
                           {"thumbnail", QJsonObject{{"none", QJsonObject{}}}}};
    }
    static QByteArray manifestWith(const QJsonArray& items)
    {
        return QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"items", items}}).toJson();
    }
};

// The title holds quotes and a slash to exercise JSON escaping. The date has whole seconds because
// the written form has no fraction; with milliseconds, a loaded record would not equal the saved
// one.
VideoItemRecord sampleRecord(SourceRecord source, ThumbnailRecord thumbnail)
{
    VideoItemRecord record;
    record.id = QUuid::createUuid();
    record.source = std::move(source);
    record.title = "Title with \"quotes\" / slash";
    record.addedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2), Qt::UTC);
    record.thumbnail = std::move(thumbnail);
    return record;
}

TEST_F(ManifestFileTest, RoundTripOfEverySourceAndThumbnailKind)
{
    LibraryStore store(QUrl::fromLocalFile(root()));
    SourceRecord youtube{SourceRecord::Kind::youtube, QUrl("https://www.youtube.com/watch?v=dQw4w9WgXcQ"), "dQw4w9WgXcQ"};
    SourceRecord podcast{SourceRecord::Kind::podcastEpisode, QUrl("https://podcasts.apple.com/us/podcast/x/id1?i=2"), {}, "1", "2"};
    // Fields are filled by position, so the empty braces hold the places of those that belong to
    // other kinds. The length is given explicitly, and the byte 0xFF is not valid UTF-8, so the
    // bookmark survives only if it is encoded; as base64 these three bytes are "AQL/".
    SourceRecord local{SourceRecord::Kind::localFile, {}, {}, {}, {}, QByteArray("\x01\x02\xff", 3), "/home/u/talk.mp3"};
    // The absent bookmark is a state of its own, which must come back as absent; the path also
    // carries a space.
    SourceRecord localWithoutBookmark{SourceRecord::Kind::localFile, {}, {}, {}, {}, std::nullopt, "/home/u/a b.wav"};

    QList<VideoItemRecord> records{
        sampleRecord(youtube, {ThumbnailRecord::Kind::remote, QUrl("https://i.ytimg.com/vi/x/hq.jpg")}),
        sampleRecord(podcast, {ThumbnailRecord::Kind::none, {}}),
        sampleRecord(local, {ThumbnailRecord::Kind::generated, {}}),
        sampleRecord(localWithoutBookmark, {ThumbnailRecord::Kind::none, {}}),
    };
    // The sum is 0.30000000000000004; written with 15 digits it would become 0.3 and the
    // comparison below would fail.
    records[0].durationSeconds = 0.1 + 0.2; // needs the shortest exact form
    // Only the first record sets the optional members, so the other three check that unset ones
    // come back unset.
    records[0].detectedLanguage = "en";
    records[0].transcriptionStats = "YouTube captions";
    records[0].whisperModel = "base";
    records[0].summaryProvider = "claude";
    records[0].summaryModel = "claude-opus-5";
    records[0].isStarred = true;
    records[0].audioPath = "Media/a.m4a";

    store.manifest().save(records);
    const auto loaded = store.manifest().loadRecords();
    ASSERT_TRUE(loaded);
    // The sizes must match before the loop, which indexes the loaded list by the saved list's
    // positions.
    ASSERT_EQ(loaded->size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        EXPECT_EQ(loaded->at(i), records[i]) << i;
}

TEST_F(ManifestFileTest, TextsBeginningWithAByteOrderMarkKeepIt)
{
    const QString mark(QChar(0xFEFF));
    VideoItemRecord record = sampleRecord({SourceRecord::Kind::youtube, QUrl("https://www.youtube.com/watch?v=a"), mark + "a"},
                                          {ThumbnailRecord::Kind::none, {}});
    // With two marks in a row, a reader that strips a single leading one would still be caught,
    // and the model name below consists of nothing but a mark.
    record.title = mark + mark + "Title";
    record.summaryModel = mark;
    // In the first pass there is no manifest, so the sample record is saved. The second pass saves
    // what it loaded, which would show a mark lost or added by either direction.
    for (int save = 0; save < 2; ++save) { // written, read, written again
        LibraryStore store(QUrl::fromLocalFile(root()));
        const auto loaded = store.manifest().loadRecords();
        store.manifest().save(loaded && !loaded->isEmpty() ? *loaded : QList<VideoItemRecord>{record});
    }
    LibraryStore store(QUrl::fromLocalFile(root()));
    const auto loaded = store.manifest().loadRecords();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1);
    EXPECT_EQ(loaded->first(), record);
    // The Qt-based reader has to find the same records in the final bytes as the store did.
    EXPECT_EQ(ManifestReader::readWithQt(readManifest()).records, *loaded);
}

struct KeptRecord {
    const char* name;
    QByteArray text; // as written; "%ID%" is a fresh id
};

// ManifestFileTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UndecodableRecords : public ManifestFileTest, public ::testing::WithParamInterface<KeptRecord>
{
};

// Records this version does not take stay in the file exactly as they were
// written, through every save and the next read.
TEST_P(UndecodableRecords, AreWrittenBackAsTheBytesTheyWereRead)
{
    // The good record comes first in the list and is the only one expected to load, which makes a
    // wrongly decoded second element visible as a size of 2.
    const QString goodId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QByteArray kept = GetParam().text;
    // Texts without the placeholder, such as the plain number, pass through unchanged.
    kept.replace("%ID%", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
    const QByteArray good = QJsonDocument(recordJson(goodId)).toJson(QJsonDocument::Compact);
    writeManifest(R"({"schemaVersion": 1, "items": [)" + good + ",\n" + kept + "]}");
    // The first pass reads the handwritten file, the second the file saved by the first. A new
    // store in each pass means the kept bytes have to come from disk, not from memory.
    for (int save = 0; save < 2; ++save) {
        LibraryStore store(QUrl::fromLocalFile(root()));
        const auto loaded = store.manifest().loadRecords();
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->size(), 1) << "the kept record does not decode, before and after a save";
        store.manifest().save(*loaded);
        const QByteArray written = readManifest();
        EXPECT_TRUE(written.contains(kept)) << written.toStdString();
        // Exactly one undecodable element must remain; a save that appended the kept record again
        // would give two.
        EXPECT_EQ(ManifestReader::readWithQt(written).undecodable.size(), 1);
        EXPECT_EQ(ManifestReader::read(written).records, *loaded);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kept, UndecodableRecords,
    ::testing::Values(
        KeptRecord{"integer above 2^53", R"({"id": "%ID%", "n": 9007199254740993, "m": -18446744073709551617})"},
        KeptRecord{"member named twice", R"({"id": "%ID%", "title": 1, "title": "T", "title": null})"},
        KeptRecord{"spacing and escapes", "{ \"x\" :\n\t[ 1 ,2e0, \"\\u0041\\/\" ] , \"y\":{}}"},
        KeptRecord{"key opening with an escaped byte-order mark",
                   R"({"\ufeffid": "%ID%", "source": {"youtube": {"videoID": "a", "watchURL": "https://y/a"}},)"
                   R"( "title": "T", "addedAt": "2024-03-05T09:07:02Z", "thumbnail": {"none": {}}})"},
        KeptRecord{"watch address with a lone surrogate",
                   R"({"id": "%ID%", "source": {"youtube": {"videoID": "a", "watchURL": "https://y/a\ud800"}},)"
                   R"( "title": "T", "addedAt": "2024-03-05T09:07:02Z", "thumbnail": {"none": {}}})"},
        KeptRecord{"page address with U+FDD0",
                   R"({"id": "%ID%", "source": {"podcastEpisode": {"episodeID": "2", "pageURL": "https://p/x?i=\ufdd0",)"
                   R"( "showID": "1"}}, "title": "T", "addedAt": "2024-03-05T09:07:02Z", "thumbnail": {"none": {}}})"},
        KeptRecord{"thumbnail address with a written U+FFFE",
                   "{\"id\": \"%ID%\", \"source\": {\"youtube\": {\"videoID\": \"a\", \"watchURL\": \"https://y/a\"}},"
                   " \"title\": \"T\", \"addedAt\": \"2024-03-05T09:07:02Z\","
                   " \"thumbnail\": {\"remote\": {\"_0\": \"https://i/\xEF\xBF\xBE.jpg\"}}}"},
        KeptRecord{"a number", "7"}, KeptRecord{"a text", R"("\u0041")"}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(ManifestFileTest, WrittenFormIsSortedPrettyAndLeavesOutAbsentValues)
{
    LibraryStore store(QUrl::fromLocalFile(root()));
    VideoItemRecord record = sampleRecord({SourceRecord::Kind::youtube, QUrl("https://www.youtube.com/watch?v=a"), "a"}, {});
    // Parsed from lower case, yet expected in upper case in the file.
    record.id = QUuid::fromString(QStringLiteral("0b7c1f5e-8d3a-4c2e-9f10-aa11bb22cc33"));
    // The 789 milliseconds must be cut off, not rounded: the file says 09:07:02, where rounding
    // would give 09:07:03.
    record.addedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2, 789), Qt::UTC);
    store.manifest().save({record});

    const QString text = QString::fromUtf8(readManifest());
    EXPECT_TRUE(text.contains("\"id\": \"0B7C1F5E-8D3A-4C2E-9F10-AA11BB22CC33\""));
    EXPECT_TRUE(text.contains("\"addedAt\": \"2024-03-05T09:07:02Z\""));
    EXPECT_TRUE(text.contains("\"none\": {"));
    // An unset value is left out together with its key rather than written as null.
    EXPECT_FALSE(text.contains("null"));
    EXPECT_FALSE(text.contains("isStarred"));
    EXPECT_FALSE(text.contains("durationSeconds"));
    // Keys are in alphabetical order at each level, so the items come before the version and a
    // reader cannot count on meeting the version first.
    EXPECT_LT(text.indexOf("\"items\""), text.indexOf("\"schemaVersion\""));
    EXPECT_LT(text.indexOf("\"addedAt\""), text.indexOf("\"id\""));
    EXPECT_LT(text.indexOf("\"videoID\""), text.indexOf("\"watchURL\""));
    EXPECT_LT(text.indexOf("\"thumbnail\""), text.indexOf("\"title\""));
    EXPECT_TRUE(text.contains('\n'));

    const auto loaded = store.manifest().loadRecords();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->at(0).addedAt, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2), Qt::UTC));
}

// JSON has no notation for NaN, so the duration is dropped while the rest of the record must still
// be written and load again.
TEST_F(ManifestFileTest, NonFiniteDurationIsWrittenAsAbsent)
{
    LibraryStore store(QUrl::fromLocalFile(root()));
    VideoItemRecord record = sampleRecord({SourceRecord::Kind::youtube, QUrl("https://www.youtube.com/watch?v=a"), "a"}, {});
    record.durationSeconds = std::numeric_limits<double>::quiet_NaN();
    store.manifest().save({record});
    const auto loaded = store.manifest().loadRecords();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1);
    EXPECT_FALSE(loaded->at(0).durationSeconds);
}

TEST_F(ManifestFileTest, MissingManifestGivesNoListAndNoLogLine)
{
    LibraryStore store(QUrl::fromLocalFile(root()));
    // Created after the store, so that only what the load logs can be counted.
    LogCapture log;
    EXPECT_FALSE(store.manifest().loadRecords());
    EXPECT_TRUE(log.texts(category).isEmpty());
}

// Each refusal gives no list, exactly one log line and an unchanged file. The whole number is
// logged even when written as 1e16. 9223372036854775807 is the largest signed 64-bit value and
// still counts as another version, while 1e19 exceeds that range and makes the manifest
// unreadable. Items are only complained about when the version is 1.
TEST_F(ManifestFileTest, RefusedManifestsAreLoggedAndLeftUntouched)
{
    struct Case {
        QByteArray content;
        QString logged;
    };
    const Case cases[] = {
        {"not json", "library.json is unreadable — starting empty, file left untouched"},
        {R"({"schemaVersion": "1", "items": []})", "library.json is unreadable — starting empty, file left untouched"},
        {R"({"items": []})", "library.json is unreadable — starting empty, file left untouched"},
        {R"([1, 2])", "library.json is unreadable — starting empty, file left untouched"},
        {R"({"schemaVersion": 2, "items": []})",
         "library.json has schemaVersion 2, expected 1 — starting empty, file left untouched"},
        {R"({"schemaVersion": 1e16, "items": []})",
         "library.json has schemaVersion 10000000000000000, expected 1 — starting empty, file left untouched"},
        {R"({"schemaVersion": -9007199254740993, "items": []})",
         "library.json has schemaVersion -9007199254740993, expected 1 — starting empty, file left untouched"},
        {R"({"schemaVersion": 9223372036854775807, "items": []})",
         "library.json has schemaVersion 9223372036854775807, expected 1 — starting empty, file left untouched"},
        {R"({"schemaVersion": 1e19, "items": []})", "library.json is unreadable — starting empty, file left untouched"},
        {R"({"schemaVersion": 1})", "library.json items are undecodable — starting empty, file left untouched"},
        {R"({"schemaVersion": 1, "items": {}})", "library.json items are undecodable — starting empty, file left untouched"},
    };
    for (const Case& c : cases) {
        writeManifest(c.content);
        LibraryStore store(QUrl::fromLocalFile(root()));
        LogCapture log;
        EXPECT_FALSE(store.manifest().loadRecords()) << c.content.toStdString();
        EXPECT_EQ(log.texts(category), QStringList{c.logged}) << c.content.toStdString();
        EXPECT_EQ(readManifest(), c.content);
    }
}

// An empty list must stay distinguishable from no list, which stands for a missing or refused
// manifest.
TEST_F(ManifestFileTest, EmptyItemsIsASuccessfulRead)
{
    writeManifest(R"({"schemaVersion": 1, "items": []})");
    LibraryStore store(QUrl::fromLocalFile(root()));
    const auto loaded = store.manifest().loadRecords();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isEmpty());
}

TEST_F(ManifestFileTest, BadRecordsAreLeftOutAndTheOthersKeepTheirOrder)
{
    const QString first = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString third = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The record without a title sits between two good ones, so its removal must neither stop the
    // reading nor shift their order. Unknown members, like the one added to the third, do not
    // prevent decoding.
    QJsonObject untitled = recordJson(QUuid::createUuid().toString(QUuid::WithoutBraces));
    untitled.remove("title");
    QJsonObject withExtraMember = recordJson(third);
    withExtraMember.insert("futureField", 7);
    writeManifest(manifestWith({recordJson(first, "first"), untitled, withExtraMember}));

    LibraryStore store(QUrl::fromLocalFile(root()));
    const auto loaded = store.manifest().loadRecords();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 2);
    EXPECT_EQ(loaded->at(0).title, "first");
    EXPECT_EQ(loaded->at(0).id, QUuid::fromString(first));
    EXPECT_EQ(loaded->at(1).id, QUuid::fromString(third));
}

TEST_F(ManifestFileTest, RecordDecodingRules)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Inserting replaces a member the baseline has and adds one it lacks, so the same helper
    // serves required and optional members.
    auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject object = recordJson(id);
        object.insert(key, value);
        return object;
    };
    const QJsonObject youtube{{"watchURL", "https://www.youtube.com/watch?v=a"}, {"videoID", "a"}};
    struct Case {
        const char* name;
        QJsonObject record;
        bool decodes;
    };
    // A source needs exactly one known case member, with unknown ones beside it ignored. Null
    // passes for an optional member but not for the title. Dates may carry an offset, as
    // 10:07:02+01:00 is 09:07:02 UTC, but no fraction of a second.
    const Case cases[] = {
        {"two case members", with("source", QJsonObject{{"youtube", youtube}, {"localFile", QJsonObject{{"lastKnownPath", "/x"}}}}), false},
        {"case member and a stranger", with("source", QJsonObject{{"youtube", youtube}, {"other", 1}}), true},
        {"no case member", with("source", QJsonObject{{"other", youtube}}), false},
        {"case value not an object", with("source", QJsonObject{{"youtube", 3}}), false},
        {"localFile needs only its path", with("source", QJsonObject{{"localFile", QJsonObject{{"lastKnownPath", "/x"}}}}), true},
        {"invalid base64 bookmark", with("source", QJsonObject{{"localFile", QJsonObject{{"lastKnownPath", "/x"}, {"bookmark", "!!"}}}}), false},
        {"remote thumbnail without _0", with("thumbnail", QJsonObject{{"remote", QJsonObject{}}}), false},
        {"generated thumbnail ignores members", with("thumbnail", QJsonObject{{"generated", QJsonObject{{"x", 1}}}}), true},
        {"starred false", with("isStarred", false), true},
        {"starred as text", with("isStarred", "yes"), false},
        {"null optional", with("detectedLanguage", QJsonValue::Null), true},
        {"duration as text", with("durationSeconds", "12"), false},
        {"id not a uuid", with("id", "1234"), false},
        {"date with fraction", with("addedAt", "2024-03-05T09:07:02.5Z"), false},
        {"date with offset", with("addedAt", "2024-03-05T10:07:02+01:00"), true},
        {"date nonsense", with("addedAt", "yesterday"), false},
        {"title null", with("title", QJsonValue::Null), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordReader<QtJsonValue>::record(QtJsonValue(c.record)).has_value(), c.decodes) << c.name;
}

TEST_F(ManifestFileTest, RefusedManifestIsKeptBeforeTheFirstSaveReplacesIt)
{
    const QByteArray future = R"({"schemaVersion": 2, "items": [{"anything": true}]})";
    writeManifest(future);
    // The plain name for the kept copy is already taken, so the store has to choose another
    // instead of overwriting the earlier copy.
    QFile earlier(root() + "/library.json.refused");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier kept manifest");
    // Closing flushes the text to disk before the store looks at the folder.
    earlier.close();

    LibraryStore store(QUrl::fromLocalFile(root()));
    EXPECT_FALSE(store.manifest().loadRecords());
    store.manifest().save({});
    // By the second save the manifest is a good one, so no further copy may appear and the count
    // below stays at 2.
    store.manifest().save({});

    const QStringList kept = QDir(root()).entryList({"library.json.refused*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(kept.size(), 2);
    QFile first(root() + "/library.json.refused");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "an earlier kept manifest");
    // Sorted by name, the plain name comes before longer names that begin with it, so the new copy
    // is at index 1.
    QFile second(root() + "/" + kept[1]);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), future);
    EXPECT_TRUE(store.manifest().loadRecords()); // the new manifest is a good one
}

TEST_F(ManifestFileTest, SavingIntoADeletedFolderFailsAndDoesNotRecreateIt)
{
    LibraryStore store(QUrl::fromLocalFile(root()));
    // The folder has to go after the store is built, because the constructor would create it
    // again.
    QDir(root()).removeRecursively();
    LogCapture log;
    store.manifest().save({});
    const QStringList texts = log.texts(category);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Failed to save library.json: "));
    EXPECT_FALSE(QFileInfo::exists(root()));
}

} // namespace
