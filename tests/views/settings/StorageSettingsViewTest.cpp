/*
 * Runs the storage settings pane over real files of known size and checks its figures, its delete
 * buttons and the change of library folder. Tests write their files, open the library and then
 * show the pane, because showing it starts a measurement whose end sizesApplied reports. Some
 * tests pass in their own computation to count the measurements or to choose the order in which
 * they end. A picked folder leads to a refusal alert or a confirmation sheet, and a confirmed move
 * goes on to a progress sheet and moveEnded. Snapshots from filesBelow then show what was copied,
 * removed or left alone.
 */
#include "views/ViewTestFixture.h"

#include "platform/files/FolderLock.h"
#include "support/ModalAnswerer.h"
#include "support/TestCaseName.h"
#include "support/UrlRecorder.h"
#include "views/settings/StorageFolderRow.h"
#include "views/settings/StorageSettingsView.h"
#include "views/sheets/RelocationConfirmationSheet.h"
#include "views/sheets/RelocationProgressSheet.h"
#include "views/widgets/ByteFigure.h"
#include "views/widgets/ElidingLabel.h"
#include "views/widgets/EmptyStateView.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QPromise>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace {

using Files = QMap<QString, QByteArray>;

/// Every file below `folder`, hidden ones included, by relative path.
// The lock of an open library is no file of the library: it goes when the library leaves.
Files filesBelow(const QString& folder)
{
    Files files;
    // Without the Hidden filter the iterator would pass over dot files, and a move that lost one
    // would go unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The relative path is compared, so only a lock directly in `folder` is skipped; a file of
        // the same name further down is kept.
        if (QDir(folder).relativeFilePath(path) == QLatin1String(FolderLock::fileName))
            continue;
        QFile file(path);
        // A file that cannot be read is left out of the map rather than entered as empty.
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

class StorageSettingsViewTest : public ViewTestFixture
{
protected:
    QString mlx() const { return LibraryLocation::mlxModelsDirectory().toLocalFile(); }
    QString models() const { return LibraryLocation::modelsDirectory().toLocalFile(); }
    QString bin() const { return LibraryLocation::binDirectory().toLocalFile(); }

    void TearDown() override
    {
        // Clears the support folder, so that a test such as AMissingSupportFolderCountsZero does
        // not measure what an earlier one wrote.
        QDir(LibraryLocation::supportDirectory()).removeRecursively();
        ViewTestFixture::TearDown();
    }

    /// Two finished downloads with audio (5,000 and 3,000 bytes), an on-device
    /// model of 7,000 bytes, a speech model of 11,000 and a downloader of 2,000.
    VideoLibrary& openWithEverySupportFolder()
    {
        VideoItemRecord first = youtubeRecord("First talk");
        // Relative to the library folder; it has to name the file touched below, or the item would
        // have no audio there to count or delete.
        first.audioPath = "Media/first.m4a";
        VideoItemRecord second = youtubeRecord("Second talk");
        second.audioPath = "Media/second.m4a";
        writeLibrary({first, second});
        touch(path("Media/first.m4a"), QByteArray(5000, 'a'));
        touch(path("Media/second.m4a"), QByteArray(3000, 'b'));
        // Two files make up the model, 6000 + 1000 = 7000 bytes, so its figure has to be a sum
        // over the folder and not the size of one file.
        touch(mlx() + "/mlx-community_Qwen3-4B-Instruct-2507-4bit/model.safetensors", QByteArray(6000, 'm'));
        touch(mlx() + "/mlx-community_Qwen3-4B-Instruct-2507-4bit/config.json", QByteArray(1000, 'c'));
        touch(models() + "/ggml-large-v3-turbo.bin", QByteArray(11000, 'w'));
        touch(bin() + "/yt-dlp_linux", QByteArray(2000, 'y'));
        return open();
    }

    // Shows a pane and returns it once its first figures are in. The library must be open already,
    // as it is passed by reference. The caller's pointer ends with the test body, so the pane is
    // gone before TearDown takes the library down.
    std::unique_ptr<StorageSettingsView> showPane()
    {
        auto pane = std::make_unique<StorageSettingsView>(*library);
        // Made before show(), so the signal cannot be missed however soon the measurement ends.
        QSignalSpy applied(pane.get(), &StorageSettingsView::sizesApplied);
        pane->resize(560, 640);
        pane->show();
        EXPECT_TRUE(applied.wait(30'000)) << "showing the pane measures its folders";
        return pane;
    }

    // Waits for the next figures, not for ones already applied, so call it directly after the
    // action that starts a measurement. It relies on the signal coming later from the event loop:
    // one sent inside click() would be missed. A failed ASSERT leaves only this helper, and the
    // calling test runs on.
    static void waitForSizes(StorageSettingsView& pane)
    {
        QSignalSpy applied(&pane, &StorageSettingsView::sizesApplied);
        ASSERT_TRUE(applied.wait(30'000));
    }

    // Builds the expected text with ByteFigure itself, so the tests compare byte counts and do not
    // depend on how a size is worded.
    static QString figure(qint64 bytes) { return ByteFigure::text(bytes); }
};

TEST_F(StorageSettingsViewTest, EveryRowShowsItsFolderAndSize)
{
    openWithEverySupportFolder();
    const auto pane = showPane();
    saveScreenshot(*pane, "StorageSettingsView");

    EXPECT_EQ(pane->libraryRow()->labelText(), "Library");
    EXPECT_EQ(pane->libraryRow()->pathText(), root());
    // Measured here instead of written as a constant, because the folder also holds the library's
    // own files, whose size the test does not set.
    EXPECT_EQ(pane->libraryRow()->sizeText(), figure(LibraryLocation::folderSize(QUrl::fromLocalFile(root()))))
        << "the whole library folder, its media folder included";
    EXPECT_EQ(pane->mediaRow()->labelText(), "Downloaded audio");
    // 5000 + 3000 bytes, the two audio files.
    EXPECT_EQ(pane->mediaRow()->sizeText(), figure(8000));
    EXPECT_EQ(pane->summaryModelRow()->labelText(), "Summary model (on-device)");
    EXPECT_EQ(pane->summaryModelRow()->sizeText(), figure(7000));
    EXPECT_EQ(pane->speechModelRow()->labelText(), "Whisper models (transcription)");
    // Only the 11,000 bytes of the speech model; with the on-device model included it would read
    // 18,000.
    EXPECT_EQ(pane->speechModelRow()->sizeText(), figure(11000)) << "the on-device model is not counted twice";
    EXPECT_EQ(pane->downloaderRow()->labelText(), "yt-dlp");
    EXPECT_EQ(pane->downloaderRow()->sizeText(), figure(2000));
    EXPECT_EQ(pane->downloaderRow()->revealButton()->toolTip(), "Reveal in Files");

    // Equals the media row here only because both items are finished. While an item is processed
    // the two part, as DeletingAudioSkipsTheItemBeingProcessed shows.
    EXPECT_EQ(pane->deleteAudioButton()->text(), "Delete Audio for Finished Items (" + figure(8000) + ")");
    EXPECT_TRUE(pane->deleteAudioButton()->isEnabled());
    EXPECT_EQ(pane->deleteSummaryModelButton()->text(), "Delete Summary Model (" + figure(7000) + ")");
    EXPECT_TRUE(pane->deleteSummaryModelButton()->isEnabled());
    EXPECT_TRUE(pane->changeButton()->isEnabled());
    EXPECT_TRUE(pane->useDefaultButton()->isVisible()) << "the test library is not in the default folder";
    EXPECT_FALSE(pane->busyCaption()->isVisible());
}

TEST_F(StorageSettingsViewTest, EachDeleteFreesItsFolderAndTheFiguresFollow)
{
    openWithEverySupportFolder();
    const auto pane = showPane();
    // Read before the first delete, as the later comparison needs the size with the audio still in
    // place.
    const qint64 libraryBefore = LibraryLocation::folderSize(QUrl::fromLocalFile(root()));

    pane->deleteAudioButton()->click();
    // Each delete is waited for before the next, so the figures checked belong to that delete
    // alone.
    waitForSizes(*pane);
    EXPECT_FALSE(QFileInfo::exists(path("Media/first.m4a")));
    EXPECT_FALSE(QFileInfo::exists(path("Media/second.m4a")));
    EXPECT_EQ(pane->mediaRow()->sizeText(), figure(0));
    EXPECT_EQ(pane->libraryRow()->sizeText(), figure(LibraryLocation::folderSize(QUrl::fromLocalFile(root()))));
    // 8000 bytes of audio are gone, yet the test asks only for a drop of more than 7000, which
    // leaves room for the library's other files to change size.
    EXPECT_LT(LibraryLocation::folderSize(QUrl::fromLocalFile(root())), libraryBefore - 7000);
    EXPECT_EQ(pane->deleteAudioButton()->text(), "Delete Audio for Finished Items (" + figure(0) + ")");
    EXPECT_FALSE(pane->deleteAudioButton()->isEnabled());
    EXPECT_EQ(pane->summaryModelRow()->sizeText(), figure(7000));

    pane->deleteSummaryModelButton()->click();
    waitForSizes(*pane);
    // The on-device model's folder itself has to go, not just its contents, while the speech model
    // stays.
    EXPECT_FALSE(QFileInfo::exists(mlx()));
    EXPECT_TRUE(QFileInfo::exists(models() + "/ggml-large-v3-turbo.bin"));
    EXPECT_EQ(pane->summaryModelRow()->sizeText(), figure(0));
    EXPECT_EQ(pane->speechModelRow()->sizeText(), figure(11000));
    EXPECT_EQ(pane->deleteSummaryModelButton()->text(), "Delete Summary Model (" + figure(0) + ")");
    EXPECT_FALSE(pane->deleteSummaryModelButton()->isEnabled());
    EXPECT_EQ(pane->downloaderRow()->sizeText(), figure(2000));
    saveScreenshot(*pane, "StorageSettingsView-after-deletes");
}

TEST_F(StorageSettingsViewTest, DeletingAudioSkipsTheItemBeingProcessed)
{
    openWithEverySupportFolder();
    // The first record, whose audio has 5000 bytes. Its stage is set before the pane is made, so
    // the pane must read the busy state on its own, without a change to tell it.
    const auto busy = library->items()[0];
    busy->setStage(VideoItem::Stage::transcribing(0.3));
    const auto pane = showPane();
    saveScreenshot(*pane, "StorageSettingsView-busy");

    EXPECT_FALSE(pane->changeButton()->isEnabled());
    EXPECT_FALSE(pane->useDefaultButton()->isEnabled());
    EXPECT_TRUE(pane->busyCaption()->isVisible());
    EXPECT_EQ(pane->busyCaption()->text(), "Wait for the current item to finish before moving the library.");
    EXPECT_FALSE(pane->deleteSummaryModelButton()->isEnabled());
    // 8000 bytes in all, less the 5000 of the busy item, leaves 3000 to offer.
    EXPECT_EQ(pane->deleteAudioButton()->text(), "Delete Audio for Finished Items (" + figure(3000) + ")")
        << "the transcribing item's audio is not offered";
    ASSERT_TRUE(pane->deleteAudioButton()->isEnabled()) << "deleting audio stays possible while an item processes";

    pane->deleteAudioButton()->click();
    waitForSizes(*pane);
    EXPECT_TRUE(QFileInfo::exists(path("Media/first.m4a"))) << "the item being transcribed keeps its audio";
    // The record must keep its link to the audio as well: a file left on disk is of no use to an
    // item that has forgotten it.
    EXPECT_TRUE(busy->audioURL());
    EXPECT_FALSE(QFileInfo::exists(path("Media/second.m4a")));
    // The row counts what is on disk, so the busy item's 5000 bytes remain in it although the
    // button never offered them.
    EXPECT_EQ(pane->mediaRow()->sizeText(), figure(5000));
}

TEST_F(StorageSettingsViewTest, AnOlderSlowerMeasurementNeverReplacesANewerOne)
{
    openWithEverySupportFolder();
    // Holds the writing end of every measurement in the order they were asked for, so the test
    // decides when each one ends. QPromise cannot be copied, hence the shared pointers: one goes
    // into the list while the lambda still uses its own.
    QList<std::shared_ptr<QPromise<StorageSizes::Figures>>> runs;
    auto computation = [&runs](const StorageFolders&) {
        auto promise = std::make_shared<QPromise<StorageSizes::Figures>>();
        promise->start();
        runs.append(promise);
        return promise->future();
    };
    StorageSettingsView pane(*library, computation);
    pane.show();
    // The computation is called within show() itself, so the count can be checked without waiting.
    ASSERT_EQ(runs.size(), 1);
    // Called directly, because the button stays disabled until a first measurement has ended, and
    // here that one is still running. It asks for a second measurement, which makes the first out
    // of date.
    pane.deleteSummaryModel();
    ASSERT_EQ(runs.size(), 2);

    // Gives a run all five figures. Only the summary model's differs between runs, so the text of
    // its row tells which result was applied.
    const auto finish = [](QPromise<StorageSizes::Figures>& run, qint64 summaryModelBytes) {
        run.addResult(StorageSizes::Figures{{StorageSizes::library, 100},
                                            {StorageSizes::media, 10},
                                            {StorageSizes::summaryModels, summaryModelBytes},
                                            {StorageSizes::models, 11000},
                                            {StorageSizes::bin, 0}});
        run.finish();
    };
    QStringList applied; // the summary model's figure each time figures are applied
    QObject::connect(&pane, &StorageSettingsView::sizesApplied, &pane,
                     [&] { applied.append(pane.summaryModelRow()->sizeText()); });
    // The newer run ends first and is applied. The older one then ends with 7000 bytes, the size
    // from before the delete.
    finish(*runs[1], 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.size() == 1; }, 30'000));
    finish(*runs[0], 7000);
    // Measured once more: the older result arrives before this one's, and must be dropped.
    pane.hide();
    // That nothing happens cannot be waited for, so a third run is started and its arrival marks
    // the point by which the older result would have shown.
    pane.show();
    ASSERT_EQ(runs.size(), 3);
    finish(*runs[2], 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.size() >= 2 && applied.last() == figure(0); }, 30'000));
    // One entry for the second run and one for the third. Had the first been let through, the list
    // would read 0, 7000, 0.
    EXPECT_EQ(applied, (QStringList{figure(0), figure(0)}));
    EXPECT_EQ(pane.summaryModelRow()->sizeText(), figure(0));
    EXPECT_FALSE(pane.deleteSummaryModelButton()->isEnabled()) << "a deleted model never comes back";
}

TEST_F(StorageSettingsViewTest, UntilTheFirstMeasurementEndsEverySizeIsADash)
{
    openWithEverySupportFolder();
    // Declared before the pane and kept by the test, so the measurement stays unfinished through
    // all the checks.
    std::shared_ptr<QPromise<StorageSizes::Figures>> run;
    StorageSettingsView pane(*library, [&run](const StorageFolders&) {
        run = std::make_shared<QPromise<StorageSizes::Figures>>();
        run->start();
        return run->future();
    });
    pane.show();
    for (StorageFolderRow* row : {pane.libraryRow(), pane.mediaRow(), pane.summaryModelRow(), pane.speechModelRow(),
                                  pane.downloaderRow()})
        EXPECT_EQ(row->sizeText(), "—") << row->labelText().toStdString();
    // The button has no dash: without a figure it shows zero and is disabled, so nothing can be
    // deleted before its size is known.
    EXPECT_EQ(pane.deleteSummaryModelButton()->text(), "Delete Summary Model (" + figure(0) + ")");
    EXPECT_FALSE(pane.deleteSummaryModelButton()->isEnabled());
    // Comes from the items' audio and not from the measurement, so it is right while the rows
    // still wait.
    EXPECT_EQ(pane.deleteAudioButton()->text(), "Delete Audio for Finished Items (" + figure(8000) + ")")
        << "the audio figure is counted at once";
    // Ends the run without a result, so that no measurement is left open when the pane goes.
    run->finish();
}

TEST_F(StorageSettingsViewTest, AMissingSupportFolderCountsZero)
{
    // The one record has no audio and no support folder is written, so both delete buttons have
    // nothing to offer.
    writeLibrary({youtubeRecord()});
    open();
    const auto pane = showPane();
    EXPECT_EQ(pane->downloaderRow()->sizeText(), figure(0));
    EXPECT_EQ(pane->summaryModelRow()->sizeText(), figure(0));
    EXPECT_FALSE(pane->deleteSummaryModelButton()->isEnabled());
    EXPECT_FALSE(pane->deleteAudioButton()->isEnabled());
}

TEST_F(StorageSettingsViewTest, TheKeepAudioToggleWritesTheSettingAndChangesNoFigure)
{
    openWithEverySupportFolder();
    int measurements = 0;
    // Wraps the real background measurement, so the figures are true ones and each request for
    // them is counted.
    const auto pane = std::make_unique<StorageSettingsView>(
        *library, [&measurements, measure = StorageSizes::inBackground()](const StorageFolders& folders) {
            // Counted at the moment of asking, not when the result arrives, so a repeated request
            // would show at the end of the test without any waiting.
            ++measurements;
            return measure(folders);
        });
    QSignalSpy applied(pane.get(), &StorageSettingsView::sizesApplied);
    pane->show();
    ASSERT_TRUE(applied.wait(30'000));
    EXPECT_EQ(pane->keepAudioToggle()->text(), "Keep downloaded audio");
    EXPECT_TRUE(pane->keepAudioToggle()->isChecked());
    pane->keepAudioToggle()->click();
    // Switching the setting off is no delete: the audio already downloaded stays on disk.
    EXPECT_FALSE(settings.keepDownloadedAudio());
    EXPECT_TRUE(QFileInfo::exists(path("Media/first.m4a")));
    settings.setKeepDownloadedAudio(true);
    EXPECT_TRUE(pane->keepAudioToggle()->isChecked()) << "the toggle follows the stored value";
    // Figures change only through a measurement, and none was asked for again.
    EXPECT_EQ(measurements, 1);
    EXPECT_EQ(applied.count(), 1);
}

TEST_F(StorageSettingsViewTest, ALongPathLosesItsBeginning)
{
    StorageFolderRow row("Library");
    // Eight times 26 characters plus the rest make a path of over 200 characters, far too long for
    // the width asked for below.
    const QString deep = QDir::homePath() + "/" + QString("a-rather-long-folder-name/").repeated(8) + "Library";
    row.setFolder(QUrl::fromLocalFile(deep));
    // pathText() keeps the full path, with the home folder shortened to ~; only the text drawn by
    // the label is cut.
    EXPECT_TRUE(row.pathText().startsWith("~/a-rather-long-folder-name/"));
    // The cut is at the front, because the last folder's name is what tells one path from another.
    const QString shown = row.pathLabel()->shownText(300);
    EXPECT_TRUE(shown.startsWith(u'…')) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/Library"));
}

TEST_F(StorageSettingsViewTest, RevealWithoutAFileManagerOpensTheFolder)
{
    openWithEverySupportFolder();
    const auto pane = showPane();
    // Both values are kept, since the environment belongs to the whole process and later tests
    // need it as it was.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Removing the address is not enough: a D-Bus client may fall back to a socket named bus in
    // the runtime folder. The test's own folder has none, so no file manager can be reached that
    // way.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    UrlRecorder files({"file"});
    pane->downloaderRow()->revealButton()->click();
    const bool opened = QTest::qWaitFor([&] { return !files.opened.isEmpty(); }, 30'000);
    // Restored before the ASSERT below, which leaves the test when it fails and would otherwise
    // pass the changed environment on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    qputenv("XDG_RUNTIME_DIR", runtime);
    // qgetenv() returns an empty value for a variable that was not set, and qputenv() would then
    // leave it set but empty, so it is removed again.
    if (bus.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(opened);
    EXPECT_EQ(files.opened, QList<QUrl>{LibraryLocation::binDirectory()}) << "a folder not made yet is passed as it is";
}

TEST_F(StorageSettingsViewTest, WithTheLibraryFolderMissingOnlyTheEmptyStateShowsUntilItIsReconnected)
{
    const QString moved = folder.filePath("Moved");
    {
        // Lives only inside this block, so it is gone before the library opens the same folder.
        LibraryStore store(QUrl::fromLocalFile(moved));
        VideoItemRecord record = youtubeRecord("Moved talk");
        store.manifest().save({record});
        store.itemFiles().writeTranscript({{0, 1, "Hello"}}, record.id);
    }
    // Removed before open(), so the library finds its folder missing from the start.
    QDir(root()).removeRecursively();
    open();
    ASSERT_TRUE(library->isRootUnavailable());
    int measured = 0;
    // Measures within the call and returns a finished future, so `measured` counts every request,
    // even one whose figures would never be applied.
    StorageSettingsView pane(*library, [&measured](const StorageFolders& folders) {
        ++measured;
        return QtFuture::makeReadyFuture(StorageSizes::compute(folders));
    });
    pane.resize(560, 300);
    pane.show();
    EXPECT_TRUE(pane.isShowingMissingFolder());
    EXPECT_EQ(pane.missingFolderView()->title(), "Library Folder Not Found");
    EXPECT_EQ(pane.missingFolderView()->description(), "Resolve the library location in the main window first.");
    EXPECT_EQ(pane.missingFolderView()->symbol(), "externaldrive.badge.questionmark");
    EXPECT_EQ(measured, 0) << "no folder is measured";
    saveScreenshot(pane, "StorageSettingsView-missing-folder");

    // Made before reconnecting, since the reconnection itself starts the measurement.
    QSignalSpy applied(&pane, &StorageSettingsView::sizesApplied);
    library->reconnectLibrary(QUrl::fromLocalFile(moved));
    // The pane changes over within the call, before any figures are in.
    EXPECT_FALSE(pane.isShowingMissingFolder());
    ASSERT_TRUE(applied.wait(30'000));
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(pane.libraryRow()->pathText(), moved);
}

// MARK: - Changing the library folder

struct Refusal {
    const char* name;
    // Called when the test runs, because the folders do not exist yet when the parameters are
    // built. It may also create what it names. `scratch` is the folder that encloses the library's
    // own, which is how AnEnclosingFolder can simply return it.
    std::function<QString(const QString& root, const QString& scratch)> destination;
    const char* message;
};

class StorageRefusalTest : public StorageSettingsViewTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(StorageRefusalTest, TheAlertSaysWhy)
{
    writeLibrary({youtubeRecord()});
    open();
    const auto pane = showPane();
    const QString destination = GetParam().destination(root(), folder.path());
    // Stands in for the folder dialog: the pick is handed over as if it had been chosen there, and
    // the alert is up when the call returns.
    pane->handleFolderPick(QUrl::fromLocalFile(destination));
    QMessageBox* alert = pane->errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Can't Change the Library Folder");
    EXPECT_EQ(alert->informativeText(), GetParam().message);
    // A refused folder must stop before the confirmation, so there is never a sheet to accept
    // along with the alert.
    EXPECT_FALSE(pane->confirmationSheet());
    saveScreenshot(*alert, QString("StorageSettingsView-refusal-") + GetParam().name);
    alert->button(QMessageBox::Ok)->click();
    // The alert goes away through the event loop, not within click(), so its absence is waited
    // for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane->errorAlert(); }, 30'000));
    EXPECT_EQ(library->rootURL(), QUrl::fromLocalFile(root()));
}

// The first case adds a slash to the current path: the same folder spelled differently must still
// be recognised. The other cases are a folder below the library, one above it, and a path that is
// no folder at all.
INSTANTIATE_TEST_SUITE_P(
    Refusals, StorageRefusalTest,
    ::testing::Values(
        Refusal{"TheCurrentFolder", [](const QString& root, const QString&) { return root + "/"; },
                "That's already the library folder."},
        Refusal{"AFolderInsideIt",
                [](const QString& root, const QString&) {
                    // Made for real, so the refusal can only be about where the folder lies and
                    // not about its being absent.
                    QDir().mkpath(root + "/Inner");
                    return root + "/Inner";
                },
                "The destination is inside the current library folder."},
        Refusal{"AnEnclosingFolder", [](const QString&, const QString& scratch) { return scratch; },
                "The current library folder is inside the destination."},
        Refusal{"AFile",
                [](const QString&, const QString& scratch) {
                    QFile file(scratch + "/notes.txt");
                    // Opening for writing creates the file, empty; the QFile closes it on return,
                    // before the pane looks at the path.
                    file.open(QIODevice::WriteOnly);
                    return file.fileName();
                },
                "That isn't a folder."}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(StorageSettingsViewTest, AdoptingAFolderThatHoldsALibrarySwitchesToIt)
{
    writeLibrary({youtubeRecord("Mine")});
    const QString other = folder.filePath("Other Library");
    {
        // Builds a second library with its own item, then lets go of it at the end of the block,
        // before the app is asked to switch there.
        LibraryStore store(QUrl::fromLocalFile(other));
        VideoItemRecord record = youtubeRecord("Theirs");
        record.audioPath = "Media/theirs.m4a";
        store.manifest().save({record});
        store.itemFiles().writeTranscript({{0, 1, "Hello"}}, record.id);
    }
    touch(other + "/Media/theirs.m4a", QByteArray(4000, 't'));
    open();
    const auto pane = showPane();
    // Taken while the library is open. filesBelow leaves out the lock, so the comparison after the
    // switch is not upset by the lock's going.
    const Files mine = filesBelow(root());

    pane->handleFolderPick(QUrl::fromLocalFile(other));
    RelocationConfirmationSheet* sheet = pane->confirmationSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->heading(), "Use the library already there?");
    EXPECT_EQ(sheet->explanation(),
              other + " already contains a Skimwell library. The app will switch to that library — the current one "
                      "stays on disk and is not merged.");
    EXPECT_EQ(sheet->confirmButton()->text(), "Use That Library");
    saveScreenshot(*sheet, "RelocationConfirmation-adopt");

    QSignalSpy applied(pane.get(), &StorageSettingsView::sizesApplied);
    // Return rather than a click, so the test also shows that the sheet accepts the keyboard.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane->confirmationSheet(); }, 30'000));
    EXPECT_EQ(library->rootURL(), QUrl::fromLocalFile(other));
    // One item and not two: the library found there replaces the current one, and nothing is
    // merged.
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items()[0]->title(), "Theirs");
    EXPECT_EQ(pane->libraryRow()->pathText(), other);
    // Waits for the value and not for a signal, because a measurement applied earlier may still
    // carry other figures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->mediaRow()->sizeText() == figure(4000); }, 30'000));
    EXPECT_EQ(filesBelow(root()), mine) << "the library that was left stays as it was";
}

TEST_F(StorageSettingsViewTest, EscapeClosesTheConfirmationAndNothingChanges)
{
    writeLibrary({youtubeRecord()});
    open();
    const auto pane = showPane();
    const QString empty = folder.filePath("Empty");
    // The folder has to exist and be empty, which leads to the offer to move and not to adopt.
    QDir().mkpath(empty);
    pane->handleFolderPick(QUrl::fromLocalFile(empty));
    ASSERT_TRUE(pane->confirmationSheet());
    QTest::keyClick(pane->confirmationSheet(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane->confirmationSheet(); }, 30'000));
    EXPECT_EQ(library->rootURL(), QUrl::fromLocalFile(root()));
    EXPECT_TRUE(QDir(empty).isEmpty());
    // No progress sheet means that no move was begun, not even one that had nothing to copy yet.
    EXPECT_FALSE(pane->progressSheet());
}

TEST_F(StorageSettingsViewTest, UseDefaultOffersToMoveIntoAnEmptyDefaultFolder)
{
    writeLibrary({youtubeRecord(), youtubeRecord()});
    open();
    const auto pane = showPane();
    ASSERT_TRUE(pane->useDefaultButton()->isVisible());
    pane->useDefaultButton()->click();
    RelocationConfirmationSheet* sheet = pane->confirmationSheet();
    ASSERT_TRUE(sheet);
    // The default folder holds no library, so the plan is to move there and not to adopt.
    EXPECT_FALSE(sheet->plan().adoptExisting);
    EXPECT_EQ(sheet->plan().destination, LibraryLocation::defaultRootURL());
    // Two records give the count, and the size is that of the whole library folder.
    EXPECT_EQ(sheet->heading(),
              "Move 2 items · " + figure(LibraryLocation::folderSize(QUrl::fromLocalFile(root()))));
    // Cancelled, so the test never writes to the default folder.
    sheet->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane->confirmationSheet(); }, 30'000));
}

class StorageMoveTest : public StorageSettingsViewTest
{
protected:
    /// Two items with transcript, summary and audio, a hidden file, and an
    /// unrelated file the move leaves alone.
    void openSmallLibrary()
    {
        VideoItemRecord first = youtubeRecord("First talk");
        first.audioPath = "Media/first.m4a";
        VideoItemRecord second = youtubeRecord("Second talk");
        writeLibrary({first, second});
        touch(path("Media/first.m4a"), QByteArray(5000, 'a'));
        // Lies inside an item's folder, so it has to travel with the item although it is hidden
        // and named in no record.
        touch(path(folderName(second.id) + "/.notes"), "hidden");
        // Lies in the library folder itself and belongs to no item, so a move must neither copy
        // nor delete it.
        touch(path("unrelated.txt"), "not the library's");
        open();
    }
    // Only names the folder. Each test creates it before picking it.
    QString destination() const { return folder.filePath("New Home"); }
};

TEST_F(StorageMoveTest, AMoveCopiesEveryFileThenSwitches)
{
    openSmallLibrary();
    QDir().mkpath(destination());
    const auto pane = showPane();
    // The snapshot is the expected content of the destination, so the one file that stays behind
    // is taken out of it.
    Files before = filesBelow(root());
    before.remove("unrelated.txt");

    pane->handleFolderPick(QUrl::fromLocalFile(destination()));
    RelocationConfirmationSheet* sheet = pane->confirmationSheet();
    ASSERT_TRUE(sheet);
    // The size is that of the whole folder, so it includes the unrelated file although that file
    // is not moved.
    EXPECT_EQ(sheet->heading(), "Move 2 items · " + figure(LibraryLocation::folderSize(QUrl::fromLocalFile(root()))));
    EXPECT_EQ(sheet->explanation(),
              "to " + destination() + ". The originals are deleted only after the copy is verified.");
    EXPECT_EQ(sheet->confirmButton()->text(), "Move");
    saveScreenshot(*sheet, "RelocationConfirmation-move");

    bool sheetShown = false;
    // The progress sheet is closed again once the move has ended, so whether it was ever visible
    // has to be noted while progress is being reported.
    QObject::connect(library.get(), &VideoLibrary::migrationProgressChanged, pane.get(), [&] {
        if (pane->progressSheet() && pane->progressSheet()->isVisible())
            sheetShown = true;
    });
    // Made before the click that starts the move, so the end is caught even if the move is very
    // quick.
    QSignalSpy ended(pane.get(), &StorageSettingsView::moveEnded);
    sheet->confirmButton()->click();
    ASSERT_TRUE(ended.wait(60'000));
    EXPECT_TRUE(sheetShown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane->progressSheet(); }, 30'000));
    EXPECT_FALSE(pane->errorAlert()) << "a move that completes shows no message";
    EXPECT_EQ(library->rootURL(), QUrl::fromLocalFile(destination()));
    EXPECT_EQ(library->items().size(), 2);
    EXPECT_EQ(filesBelow(destination()), before) << "every file arrived, byte for byte";
    // The originals are gone, but the old folder itself remains, because it still holds a file
    // that is not the library's.
    EXPECT_EQ(filesBelow(root()), (Files{{"unrelated.txt", "not the library's"}}));
    EXPECT_EQ(pane->libraryRow()->pathText(), destination());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->mediaRow()->sizeText() == figure(5000); }, 30'000));
}

TEST_F(StorageMoveTest, CancellingTheMoveLeavesEverythingWhereItWas)
{
    openSmallLibrary();
    QDir().mkpath(destination());
    const auto pane = showPane();
    const Files before = filesBelow(root());

    pane->handleFolderPick(QUrl::fromLocalFile(destination()));
    ASSERT_TRUE(pane->confirmationSheet());
    // Cancel as soon as the progress sheet comes up, before the first file is copied.
    bool escapeIgnored = false;
    // Runs inside the library's progress signal, which lets the test act in the middle of a move
    // without relying on timing.
    QObject::connect(library.get(), &VideoLibrary::migrationProgressChanged, pane.get(), [&] {
        RelocationProgressSheet* progress = pane->progressSheet();
        // The progress is an optional value, empty when no move is running. Exactly 0.0 is the
        // report made before the first file, so later reports are passed over and the cancel comes
        // before any copying.
        if (!progress || !library->migrationProgress() || *library->migrationProgress() != 0.0)
            return;
        saveScreenshot(*progress, "RelocationProgressSheet");
        // reject() is what a dialog does on Escape, and close() what the window's close button
        // does. Both must leave the sheet up, since hiding it would take away the only view of a
        // move still running.
        progress->reject();
        progress->close();
        escapeIgnored = progress->isVisible();
        EXPECT_EQ(progress->cancelButton()->text(), "Cancel");
        // Pressed last, after the two attempts to dismiss the sheet, so the sheet's visibility is
        // read while the move is still on.
        progress->cancelButton()->click();
    });
    QSignalSpy ended(pane.get(), &StorageSettingsView::moveEnded);
    // Made after showPane() has used up the first measurement, so whatever it records comes from
    // the move or its end.
    QSignalSpy applied(pane.get(), &StorageSettingsView::sizesApplied);
    pane->confirmationSheet()->confirmButton()->click();
    // moveEnded comes for a cancelled move as well as for a completed one; what tells them apart
    // is the library's folder and the files.
    ASSERT_TRUE(ended.wait(60'000));
    EXPECT_TRUE(escapeIgnored) << "the progress sheet cannot be dismissed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane->progressSheet(); }, 30'000));
    EXPECT_FALSE(pane->errorAlert()) << "a cancelled move is silent";
    EXPECT_EQ(library->rootURL(), QUrl::fromLocalFile(root()));
    EXPECT_EQ(filesBelow(root()), before) << "nothing lost in the library";
    // The destination existed before the move, so it is its contents that are checked, hidden
    // files included.
    EXPECT_TRUE(filesBelow(destination()).isEmpty()) << "nothing left behind in the destination";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !applied.isEmpty(); }, 30'000))
        << "the figures are measured again after the move ends";
}

} // namespace
