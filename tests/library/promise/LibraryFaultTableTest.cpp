// Sequences of the promise harness, reduced to a few events each, that broke
// the library's promise once or still do: each row replays its events on a
// fresh library folder and checks the invariants after every start.

#include "LibraryPromiseRunner.h"
#include "platform/tasks/FinishedFuture.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace {

struct FaultRow {
    const char* name;
    const char* events;
    const char* fault; // what the row shows when it fails
};

void PrintTo(const FaultRow& row, std::ostream* out)
{
    *out << row.name;
}

class LibraryFaultTable : public ::testing::TestWithParam<FaultRow>
{
};

TEST_P(LibraryFaultTable, KeepsThePromise)
{
    const FaultRow& row = GetParam();
    const QList<PromiseEvent> events = PromiseEvent::parseAll(row.events);
    ASSERT_FALSE(events.isEmpty()) << row.events;
    LibraryPromiseRunner runner(1);
    const LibraryPromiseRunner::Outcome outcome = runner.play(events);
    EXPECT_EQ(outcome.failedAt, -1) << row.fault << "\n  after event " << outcome.failedAt + 1 << " of " << row.events
                                    << "\n  " << outcome.broken.join("\n  ").toStdString();
}

const FaultRow holding[] = {
    {"UserFilesOfEveryKindSurviveAMoveAndBack",
     "add; userFiles#0; userFiles#1; userFiles#2; userFiles#3; move; move",
     "a move or a start removed a file of the user's"},
    {"ChecksWithoutAnAnswerPruneNothing",
     "add; addUnsummarised; checkFaults#0@1!EIO; checkFaults#0@2!EACCES; retry#1",
     "a check that failed was taken for a missing file"},
    {"ShortListingsPruneNothing", "add; add; listingCut#0@3!EIO; listingCut#1@3!EIO",
     "a listing cut short was taken for the whole folder"},
    {"KillsAtEveryStepOfAnActionLoseNothing",
     "add; star#0; kill:delete#0@2; kill:star#0@1; kill:add#0@3; kill:open#0@2",
     "a kill between two durable steps lost an item or a file"},
    {"FailedWritesLoseNothing",
     "add; writeFault:add#0@1!ENOSPC; writeFault:star#1@1!EIO; writeFault:delete#2@1!EACCES",
     "a failed write lost an item or a file"},
    {"DeletingALocalItemKeepsItsFile", "add; addLocal; delete#1; otherVersion",
     "deleting a local item removed the user's own file"},
    {"AQuitDuringARunKeepsWhatWasPersisted", "add; quitDuringRun; addFailing; retry",
     "quitting during a run lost a persisted item"},
    {"ASharedDownloadStaysForTheOtherItem", "add; addAgain; delete#0; add; addAgain#1; delete#2",
     "deleting an item removed a download that another item refers to"},
    {"ReclaimingCountsEachDownloadOnceAndKeepsLocalFiles", "add; addAgain; addLocal; reclaim; folderGone",
     "reclaiming miscounted the downloads or removed a file of the user's"},
    {"AnUnreadableManifestKeepsTheLibrary", "add; add; manifestUnreadable",
     "one EIO while reading library.json at a start empties the library: the start opens it empty and the "
     "next save writes a manifest of what was added since"},
    {"AnItemAddedWhileTheManifestCannotBeReadIsKept", "add; add; manifestUnreadable#1",
     "with library.json unreadable (EACCES) the start opens the library empty and lets the user add; the save "
     "fails, and the next start prunes the new item's transcript, summary and download"},
    {"AMoveKilledAfterItsCopyKeepsTheLibrary", "add; add; kill:move#0@6",
     "a move killed after its copy leaves the next start on an empty old folder"},
    {"TwinRecordsAreOneItem", "add; twinIds; delete#0",
     "two records with one id corrupt the list, or deleting one leaves the other"},
    {"ADecomposedDownloadNameKeepsItsAudio", "add#1; decomposedName#0",
     "a download whose name differs from its record only in normalisation is pruned"},
    {"MediaBehindALinkKeepsTheStoredAudio", "add; add; mediaBehindLink",
     "with Media behind a link, a save drops every stored audio path and the next start prunes the files"},
    {"ASecondLibraryOnTheFolderIsRefused", "add; secondWriter",
     "a second library on the same folder opens it; each save drops the other's items and the next start "
     "prunes their files"},
    {"ARemovalCutShortIsNeverAdopted", "add; add; kill:move#2@10; move",
     "a move killed while it removed the originals left a folder that the next move adopted, dropping what was "
     "already removed"},
    {"AStaleCopyAMoveLeftIsNeverAdopted", "add#5; kill:move#7@8; addAgain#5; move#2",
     "a move killed between its verified copy and the removal left a whole, older library in the other folder, "
     "which a later move adopted, hiding what was added since"},
    {"ADecomposedSharedDownloadKeepsBothItems", "add#4; addAgain#2; move#0; decomposedName#4",
     "a shared download renamed to its decomposed form was lost for one of its items"},
};
INSTANTIATE_TEST_SUITE_P(Holding, LibraryFaultTable, ::testing::ValuesIn(holding),
                         [](const auto& info) { return std::string(info.param.name); });

// A crash the harness found (a segfault in QFutureInterfaceBase::reportStarted,
// two in about 6,400 sequences, never on a replay): the folder attached the
// ends of its background work (the search for orphans after a start, the
// check of stored thumbnails) with QFuture::then(context, ...), and with this
// system's Qt 6.4 a continuation attached while its task is finishing can run
// twice, the second run crashing (this case failed about one run in two so).
// They go through whenFinished now: each result is handed on once, and the
// process lives.
TEST(LibraryFolderContinuations, AResultIsHandedOnOnceWhenItsTaskEndsMeanwhile)
{
    QObject folder;
    constexpr int tasks = 200'000;
    int ran = 0;
    for (int i = 0; i < tasks; ++i) {
        whenFinished(&folder, QtConcurrent::run([i] {
            int spin = 0;
            for (int k = 0; k < (i % 7) * 50; ++k)
                spin = spin * 31 + k;
            return QList<int>{spin};
        }), [&](const QList<int>&) { ++ran; });
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, tasks);
}

} // namespace
