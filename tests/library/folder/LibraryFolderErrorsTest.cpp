// An error is never taken for absence: a library folder that answers a start
// with failed opens, checks or listings keeps every item, its files and its
// downloads, and nothing an item refers to is ever pruned or removed.

#include "library/VideoLibraryTestFixture.h"

#include "support/FolderFaults.h"
#include "support/LogCapture.h"
#include "support/TestCaseName.h"

#include <QJsonArray>
#include <QTest>

#include <cerrno>
#include <functional>

#include <unistd.h>

namespace {

constexpr int itemCount = 12;
// This is smaller than itemCount, so each start deals with items that have a download and items
// that have none.
constexpr int downloadCount = 4;

class LibraryFolderErrorsTest : public VideoLibraryTestFixture
{
protected:
    /// Twelve finished items, the first four with a download, and one orphan
    /// folder and one stray download that a sound start prunes.
    void writeTwelveItems()
    {
        for (int i = 0; i < itemCount; ++i) {
            // The titles are the numbers 0 to 11, which identifies an item in a failure message.
            records.append(youtubeRecord(QString::number(i)));
            if (i < downloadCount) {
                records.last().audioPath = QStringLiteral("Media/%1.m4a").arg(i);
                touch(path(*records.last().audioPath), "audio");
            }
        }
        writeLibrary(records);
        QDir().mkpath(path(orphanFolder));
        // The stray file doubles as a signal: openAndSettle() takes its disappearance as proof
        // that the prune has run.
        touch(path("Media/stray.m4a"));
    }
    /// Opens the library and waits until its prune has either run (the stray
    /// download is gone) or been called off.
    VideoLibrary& openAndSettle()
    {
        // Capturing starts before the library is opened, so a "Not pruning" message logged early
        // is not missed.
        LogCapture log;
        VideoLibrary& lib = open();
        // The wait keeps the event loop running between checks, so work the library has queued
        // there can proceed. EXPECT is used because an ASSERT needs a function returning void, and
        // this one returns the library.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !QFileInfo::exists(path("Media/stray.m4a"))
                    || log.texts("Skimwell.LibraryStore").filter("Not pruning").size() > 0;
            },
            60'000));
        return lib;
    }
    /// The same video added twice: both items name one download. Answers its path.
    QString writeTwoItemsSharingADownload()
    {
        VideoItemRecord first = youtubeRecord("first");
        VideoItemRecord second = youtubeRecord("the same video again");
        // Both records get the very same relative path, so the single file touched below belongs
        // to two items.
        first.audioPath = second.audioPath = sharedDownload;
        writeLibrary({first, second});
        touch(path(sharedDownload), "shared audio");
        return path(sharedDownload);
    }
    bool wasPruned() const { return !QFileInfo::exists(path(orphanFolder)); }
    // Counts in the manifest on disk, not in the open library, so it shows whether a start saved a
    // loss that memory alone would not reveal.
    qsizetype savedAudioPaths() const
    {
        const QJsonArray items = manifestItems();
        return std::count_if(items.cbegin(), items.cend(),
                             [](const QJsonValue& item) { return item.toObject().contains("audioPath"); });
    }
    /// After the faulty start is over, a sound one finds everything as it was.
    void expectWholeAtTheNextStart()
    {
        // The library is closed first so that the next start has to load its state from disk
        // again.
        close();
        VideoLibrary& lib = openAndSettle();
        EXPECT_TRUE(wasPruned()); // the canary: this start did prune
        EXPECT_EQ(lib.items().size(), itemCount);
        // The items' own files are checked as well as their number, because an item could survive
        // in the manifest with its transcript or summary gone.
        for (const VideoItemRecord& record : records) {
            EXPECT_TRUE(QFileInfo::exists(path(folderName(record.id) + "/transcript.json"))) << record.title.toStdString();
            EXPECT_TRUE(QFileInfo::exists(path(folderName(record.id) + "/summary.md"))) << record.title.toStdString();
        }
        for (int i = 0; i < downloadCount; ++i)
            EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Media/%1.m4a").arg(i)))) << i;
        EXPECT_EQ(manifestItems().size(), itemCount);
        EXPECT_EQ(savedAudioPaths(), downloadCount);
    }

    static constexpr auto sharedDownload = "Media/A talk [abc].m4a";
    // Tests that change this list write the manifest again afterwards, since the checks read ids
    // and titles from here and expect them to match the disk.
    QList<VideoItemRecord> records;
    // The id belongs to no record, so a folder of this name is an orphan from the start. It is
    // fixed for the lifetime of one test.
    const QString orphanFolder = folderName(QUuid::createUuid());
};

// MARK: - A start on which the disk answers with errors

struct Fault {
    // Serves both as the printed parameter and, through testCaseName, as the source of the test's
    // name.
    const char* name;
    // May be empty, as in the case that changes permissions instead; the test asks before calling
    // it.
    std::function<void(FolderFaults&, const QString& root, const QString& firstItem)> arm;
    /// Instead of a shim, as the disk does it; an administrator reads it all the same.
    bool firstItemAtMode000 = false;
};

// GoogleTest finds this function by its argument type. Without it, a failure would print the
// structure as raw bytes.
void PrintTo(const Fault& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class FaultyStartTest : public LibraryFolderErrorsTest, public ::testing::WithParamInterface<Fault>
{
};

TEST_P(FaultyStartTest, KeepsEveryItemItsFilesAndItsDownloads)
{
    writeTwelveItems();
    const QString firstItem = path(folderName(records[0].id));
    // Remembered before any change, so that the folder can be opened again after the faulty start.
    const QFile::Permissions permissions = QFile::permissions(firstItem);
    {
        // The faults live in this block, which ends before the sound start that checks what is
        // left.
        FolderFaults faults;
        if (GetParam().arm)
            GetParam().arm(faults, root(), firstItem);
        if (GetParam().firstItemAtMode000)
            QFile::setPermissions(firstItem, QFile::Permissions());
        // Mode 000 does not stop an administrator: access() then succeeds, the start is a sound
        // one and is expected to prune. For any other user the check fails and pruning must be
        // called off. The remaining cases count as faulty without a check.
        const bool isFaulty = !GetParam().firstItemAtMode000
            || ::access(QFile::encodeName(firstItem + "/transcript.json").constData(), F_OK) != 0;

        VideoLibrary& lib = openAndSettle();
        // A faulty start must call off the prune altogether, even for the real orphans, because a
        // reference it failed to read could make a needed file look unused.
        EXPECT_EQ(wasPruned(), !isFaulty);
        EXPECT_EQ(lib.items().size(), itemCount);
        qsizetype withAudio = 0;
        // An item whose audio could not be checked must keep its address; treating the error as a
        // missing file would lower this count below 4.
        for (const auto& item : lib.items())
            withAudio += item->audioURL() ? 1 : 0;
        EXPECT_EQ(withAudio, downloadCount);
        EXPECT_EQ(manifestItems().size(), itemCount);
        // The saved manifest must be whole too, or one bad start would make the loss permanent.
        EXPECT_EQ(savedAudioPaths(), downloadCount);
        close();
        // Restored after closing, because the next start has to read this folder. In the cases
        // that left the mode alone this sets what is already there.
        QFile::setPermissions(firstItem, permissions);
    }
    expectWholeAtTheNextStart();
}

// The cases make opens, checks and listings fail, on the library folder, on Media or on a single
// item folder. EMFILE means the process has run out of file descriptors and ESTALE a stale network
// file handle; neither says anything about whether a file exists.
INSTANTIATE_TEST_SUITE_P(
    Errors, FaultyStartTest,
    ::testing::Values(
        Fault{"the listing's open of the library folder fails with EIO",
              [](FolderFaults& f, const QString& root, const QString&) { f.failOpen(root, EIO, 1); }},
        Fault{"the checks' open of the library folder fails with EIO",
              [](FolderFaults& f, const QString& root, const QString&) { f.failOpen(root, EIO, 2); }},
        Fault{"every open of the library folder fails with EMFILE",
              [](FolderFaults& f, const QString& root, const QString&) { f.failOpen(root, EMFILE); }},
        Fault{"every third check fails with EIO",
              [](FolderFaults& f, const QString& root, const QString&) { f.failChecks(root, EIO, 3); }},
        Fault{"every check fails with ESTALE",
              [](FolderFaults& f, const QString& root, const QString&) { f.failChecks(root, ESTALE); }},
        Fault{"the checks in one item folder fail with EACCES",
              [](FolderFaults& f, const QString&, const QString& firstItem) { f.failChecks(firstItem, EACCES); }},
        Fault{"one item folder is at mode 000", {}, true},
        Fault{"the open of Media fails with EIO",
              [](FolderFaults& f, const QString& root, const QString&) { f.failOpen(root + "/Media", EIO); }},
        Fault{"the listing of Media fails at once with EIO",
              [](FolderFaults& f, const QString& root, const QString&) { f.cutListing(root + "/Media", EIO, 0); }},
        Fault{"the listing of Media ends early with EIO",
              [](FolderFaults& f, const QString& root, const QString&) { f.cutListing(root + "/Media", EIO, 3); }},
        Fault{"the listing of Media ends early and its checks fail",
              [](FolderFaults& f, const QString& root, const QString&) {
                  // The two faults work together here: a download missing from the short listing
                  // cannot be confirmed by a check either, so neither answer may be taken as proof
                  // that it is gone.
                  f.cutListing(root + "/Media", EIO, 3);
                  f.failChecks(root + "/Media", EIO);
              }},
        Fault{"the listing of the library folder ends early with EIO",
              [](FolderFaults& f, const QString& root, const QString&) { f.cutListing(root, EIO, 4); }}),
    [](const auto& info) { return testCaseName(info.param.name); });

// A folder that is really gone is still gone: a sound start drops its record.
TEST_F(LibraryFolderErrorsTest, ARecordWhoseFolderIsGoneIsStillDropped)
{
    writeTwelveItems();
    // Record 5 is beyond the first four, so it has no download and the test concerns the folder
    // alone.
    QDir(path(folderName(records[5].id))).removeRecursively();
    VideoLibrary& lib = openAndSettle();
    EXPECT_TRUE(wasPruned());
    // A missing folder is a clear answer and no error, so the prune goes ahead and 11 of the 12
    // items remain, in memory and on disk.
    EXPECT_EQ(lib.items().size(), itemCount - 1);
    EXPECT_EQ(manifestItems().size(), itemCount - 1);
}

// MARK: - Files an item refers to

TEST_F(LibraryFolderErrorsTest, ALocalFileKeptInMediaIsNoOrphan)
{
    writeTwelveItems();
    const QString ownFile = path("Media/my recording.m4a");
    touch(ownFile, "the user's own");
    const VideoItemRecord local = localRecord(ownFile);
    // Placed first so that the item can be found at index 0 below.
    records.prepend(local);
    writeLibrary(records);

    VideoLibrary& lib = openAndSettle();
    EXPECT_TRUE(wasPruned());
    EXPECT_TRUE(QFileInfo::exists(ownFile));
    ASSERT_EQ(lib.items().size(), itemCount + 1);
    EXPECT_EQ(lib.items()[0]->audioURL(), QUrl::fromLocalFile(ownFile));

    close();
    // The second start works from what the first one left behind, so the reference to the user's
    // file has to hold there as well.
    openAndSettle();
    EXPECT_TRUE(QFileInfo::exists(ownFile));
}

TEST_F(LibraryFolderErrorsTest, DeletingOneOfTwoItemsSharingADownloadKeepsTheOthersAudio)
{
    const QString shared = writeTwoItemsSharingADownload();

    VideoLibrary& lib = open();
    ASSERT_EQ(lib.items().size(), 2);
    lib.deleteItem(lib.items()[0]);
    // The download must outlive the first deletion because the remaining item still refers to it.
    EXPECT_TRUE(QFileInfo::exists(shared));
    ASSERT_EQ(lib.items().size(), 1);
    EXPECT_EQ(lib.items()[0]->audioURL(), QUrl::fromLocalFile(shared));

    lib.deleteItem(lib.items()[0]); // the last one to refer to it
    EXPECT_FALSE(QFileInfo::exists(shared));
}

TEST_F(LibraryFolderErrorsTest, ReclaimingAudioKeepsADownloadAnItemBeingProcessedShares)
{
    VideoItemRecord finished = youtubeRecord("finished");
    finished.audioPath = sharedDownload;
    writeLibrary({finished});
    touch(path(sharedDownload), "shared audio");

    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://www.youtube.com/watch?v=abc")); // the same video, being processed
    // The link just added stands at index 0 and is given the file the finished item already owns,
    // as if its download had ended up there.
    lib.items()[0]->setAudioURL(QUrl::fromLocalFile(path(sharedDownload)));
    lib.reclaimDownloadedAudio();
    // The finished item alone would let the file be reclaimed; the item still in progress has to
    // prevent that.
    EXPECT_TRUE(QFileInfo::exists(path(sharedDownload)));
}

TEST_F(LibraryFolderErrorsTest, ReclaimingADownloadTwoFinishedItemsShareCountsAndRemovesItOnce)
{
    const QString shared = writeTwoItemsSharingADownload();

    VideoLibrary& lib = open();
    // The file holds 12 bytes, and the answer must be 12 and not 24 although two items name it.
    EXPECT_EQ(lib.reclaimableAudioBytes(), QByteArray("shared audio").size());
    lib.reclaimDownloadedAudio();
    EXPECT_FALSE(QFileInfo::exists(shared));
    // Both records lose their path in the saved manifest, so neither points to the removed file.
    EXPECT_EQ(savedAudioPaths(), 0);
}

// MARK: - Item folders named in lower case

TEST_F(LibraryFolderErrorsTest, AnItemFolderInAnyCaseIsFoundAndKept)
{
    writeTwelveItems();
    const QString lower = folderName(records[1].id).toLower();
    QString mixed = folderName(records[2].id).toLower();
    mixed[0] = mixed[0].toUpper();
    // Positions 0 and 9 start the first two groups of the id, because the first dash is at
    // position 8. Changing letters there gives a name that need not be all upper or all lower
    // case.
    mixed[9] = mixed[9].toUpper();
    ASSERT_TRUE(QDir(root()).rename(folderName(records[1].id), lower));
    ASSERT_TRUE(QDir(root()).rename(folderName(records[2].id), mixed));

    VideoLibrary& lib = openAndSettle();
    EXPECT_TRUE(wasPruned());
    ASSERT_EQ(lib.items().size(), itemCount);
    // The folders keep the spelling they have on disk; opening the library does not rename them.
    EXPECT_TRUE(QFileInfo::exists(path(lower + "/transcript.json")));
    EXPECT_TRUE(QFileInfo::exists(path(mixed + "/transcript.json")));
    for (int i : {1, 2}) {
        const auto item = lib.items()[i];
        // The stage being ready, together with the texts below, shows that the files were found
        // under the odd spelling.
        EXPECT_EQ(item->stage().kind(), VideoItem::Stage::Kind::ready) << i;
        lib.setSelectedItemID(item->id());
        EXPECT_EQ(item->summaryText(), "Summary") << i;
        EXPECT_EQ(item->segments().size(), 1) << i;
    }

    lib.deleteItem(lib.items()[1]);
    // Deletion has to reach the folder under its real spelling, and the next check makes sure that
    // none is left under the usual one either.
    EXPECT_FALSE(QFileInfo::exists(path(lower)));
    EXPECT_FALSE(QFileInfo::exists(path(folderName(records[1].id))));
    close();
    // A further start confirms that the deletion was saved and that the mixed-case folder survives
    // another prune.
    EXPECT_EQ(openAndSettle().items().size(), itemCount - 1);
    EXPECT_TRUE(QFileInfo::exists(path(mixed + "/summary.md")));
}

} // namespace
