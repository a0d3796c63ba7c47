/*
 * Drives a VideoLibrary through a list of events and applies to a reference model what each event
 * should have done. An event acts on the open library or, with the library closed, on its files or
 * in a child process; then the library is opened again and checked against the model. The check
 * comes first, and only after a healthy start does the model learn what an interrupted action left
 * behind. Breaks gather in m_broken, which ends the sequence; refusals and the like go to m_notes.
 * Events share one counter for names and contents, and m_runs plans how the next pipeline run
 * ends.
 */
#include "LibraryPromiseRunner.h"

#include "PromiseChild.h"
#include "PromiseFiles.h"

#include "library/folder/LibraryLocation.h"
#include "library/folder/LibraryStore.h"
#include "library/folder/RelocationError.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "support/FolderFaults.h"
#include "support/LogCapture.h"
#include "support/ReadDenied.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <cerrno>
#include <numeric>
#include <exception>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Names of downloads: plain, composed accents, another case.
const QList<QByteArray> audioStems{"talk", "Caf\xc3\xa9 talk", "LOUD TALK"};

} // namespace

// The model and the invariants take their paths from m_world, so m_world has to stay declared
// before them in the class.
LibraryPromiseRunner::LibraryPromiseRunner(quint64 seed)
    : m_seed(seed)
    , m_model(encoded(m_world.filePath("Library")), encoded(m_world.filePath("Away")))
    , m_invariants({encoded(m_world.filePath("Outside")), qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME")})
    , m_settings(SettingsStore::shared())
{
    m_away.emplace(m_world.filePath("Away"), 64 << 20);
    // The model already holds the Away path. Without the mount a move still goes there, but it no
    // longer crosses file systems.
    if (!m_away->isMounted()) {
        m_away.reset();
        m_notes.append("no tmpfs here: the other folder is on the same file system");
    }
    // Writing a file and unlinking it again leaves a root folder that exists and is empty, so the
    // first start does not take the library for an unplugged one.
    PromiseFiles::write(m_model.root() + "/.keep", "");
    ::unlink((m_model.root() + "/.keep").constData());
    PromiseFiles::write(encoded(m_world.filePath("Outside/linked/notes.txt")), "linked notes");
    // The settings store is shared by the whole process, so the root remembered by an earlier
    // runner has to go before this one's is set.
    SettingsStore::shared().clear();
    LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(QFile::decodeName(m_model.root())));
    SettingsStore::shared().sync();
    // Comes last: the watched folders are Outside and the two XDG folders, and the lines above
    // have just written to Outside and to the settings.
    m_invariants.outsideChangedByTheTest();
}

LibraryPromiseRunner::~LibraryPromiseRunner()
{
    // The library has to be gone before the settings are cleared, since closing it still saves and
    // syncs.
    close();
    SettingsStore::shared().clear();
}

// Stops at the first event that leaves something in m_broken and gives its index, so a break in
// the third event is failedAt 2. An exception counts as a break too. Neither m_broken nor m_notes
// is emptied here, so one runner is meant for one sequence.
LibraryPromiseRunner::Outcome LibraryPromiseRunner::play(const QList<PromiseEvent>& events)
{
    open();
    for (int i = 0; i < events.size(); ++i) {
        try {
            apply(events[i]);
        } catch (const std::exception& error) {
            m_broken.append(QString("the event threw: ") + error.what());
        }
        if (!m_broken.isEmpty())
            return {i, m_broken, m_notes};
    }
    return {-1, {}, m_notes};
}

void LibraryPromiseRunner::apply(const PromiseEvent& event)
{
    // Kinds that break out of the switch share the restart and check below it. Kinds that return
    // have done their own, because they need a start under faults, or files put back, before the
    // healthy one. A new kind must do one or the other, or its effect goes unchecked until the
    // next event.
    switch (event.kind) {
    case Kind::add: add(event, CompletingRuns::Plan::complete); break;
    case Kind::addUnsummarised: add(event, CompletingRuns::Plan::failSummary); break;
    case Kind::addFailing: add(event, CompletingRuns::Plan::failDownload); break;
    case Kind::addLocal: addLocal(); break;
    case Kind::addAgain: add(event, CompletingRuns::Plan::complete); break;
    case Kind::remove: remove(event); break;
    case Kind::star: star(event); break;
    case Kind::retry: retry(event); break;
    case Kind::move: move(); break;
    case Kind::reclaim: reclaim(); break;
    case Kind::folderGone: folderGone(); return;
    case Kind::quitDuringRun: quitDuringRun(); return;
    case Kind::userFiles: userFiles(event); break;
    case Kind::otherVersion: otherVersion(); return;
    case Kind::checkFaults:
    case Kind::listingCut: startUnderFolderFaults(event); return;
    case Kind::kill:
    case Kind::writeFault:
    case Kind::killDuringMove:
    case Kind::quitDuringMove: inChild(event); return;
    // One EIO as the manifest is read, in a child; or no permission to read it.
    case Kind::manifestUnreadable: event.pick % 2 ? manifestDenied() : inChild(event); return;
    case Kind::twinIds: twinIds(); return;
    case Kind::decomposedName: decomposedName(event); return;
    case Kind::mediaBehindLink: mediaBehindLink(); return;
    case Kind::secondWriter: secondWriter(); return;
    }
    restartAndCheck();
}

// MARK: - The library's life

void LibraryPromiseRunner::open()
{
    // The old library has to finish its saves before a new one reads the same folder.
    close();
    auto runner = std::make_unique<ScriptedPipelineRunner>();
    // The library takes ownership of the runner; this plain pointer is for watching its runs and
    // is valid only as long as m_library lives.
    m_script = runner.get();
    m_script->script = m_runs.script();
    m_library = std::make_unique<VideoLibrary>(m_settings, std::move(runner));
    settle(*m_library);
}

// Ends the library as a quit would: cancel, wait for the runs to end, let the saves finish, then
// destroy it. Without an open library it does nothing, so events may call it before open() calls
// it again.
void LibraryPromiseRunner::close()
{
    if (!m_library)
        return;
    m_library->cancelProcessing();
    (void)QTest::qWaitFor([&] {
        // With no runs this is true at once. After a minute the wait gives up and closing goes on
        // regardless.
        return std::all_of(m_script->runs.cbegin(), m_script->runs.cend(), [](const auto& run) { return run.ended; });
    }, 60'000);
    settle(*m_library);
    m_library.reset();
    m_script = nullptr;
    SettingsStore::shared().sync();
}

void LibraryPromiseRunner::settle(VideoLibrary& library)
{
    // An event can start a pool task, and a finished task can post another event, so one pass is
    // not enough. Three rounds cover short chains of these; the flush comes last so that it writes
    // what they changed.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    library.flushSaves();
}

void LibraryPromiseRunner::restartAndCheck(LibraryInvariants::Start start)
{
    open();
    // The check runs before the model learns anything; the other way round the model would agree
    // with whatever the start showed.
    m_broken += m_invariants.check(m_model, *m_library, start);
    // A start under faults may rightly show less than there is. Learning from it would make the
    // model forget items that the next healthy start must still show.
    if (start == LibraryInvariants::Start::healthy)
        settleModel();
}

void LibraryPromiseRunner::settleModel()
{
    // A library without its root shows no items, which says nothing about whether uncertain ones
    // survived.
    if (m_library->isRootUnavailable())
        return;
    const QByteArray root = encoded(m_library->rootURL()->toLocalFile());
    // After a move that was cut short, the folder the library opened decides which of the two
    // roots is the current one.
    if (m_model.mayBeAtEither())
        m_model.settleRoot(root);
    // The ids are gathered first because removing an item would disturb the list being walked.
    // Only uncertain items may vanish like this; a certain one stays expected.
    QList<QUuid> gone;
    for (const LibraryReferenceModel::Item& expected : m_model.items()) {
        if (expected.uncertain && !m_library->item(expected.id))
            gone.append(expected.id);
    }
    for (const QUuid& id : gone)
        m_model.remove(id);
    for (const auto& item : m_library->items()) {
        // What follows is only for items the model does not know or is unsure of. Certain items
        // keep their expected values, so later damage to them is still noticed.
        LibraryReferenceModel::Item* expected = m_model.find(item->id());
        if (expected && !expected->uncertain)
            continue;
        // What a cut-short action left is what the start shows: the model takes it.
        LibraryReferenceModel::Item learnt = expected ? *expected : LibraryReferenceModel::Item{item->id()};
        learnt.remote = item->source().isRemote();
        learnt.starred = item->isStarred();
        learnt.uncertain = false;
        const QByteArray folder = LibraryReferenceModel::folderName(item->id());
        QMap<QByteArray, QByteArray> files;
        // Files known before are read again and dropped if they are gone. This keeps the user's
        // own files in an item's folder among those expected.
        for (auto file = learnt.files.cbegin(); file != learnt.files.cend(); ++file) {
            if (const auto bytes = PromiseFiles::read(root + '/' + file.key()))
                files.insert(file.key(), *bytes);
        }
        for (const QByteArray name : {"transcript.json", "summary.md"}) {
            if (const auto bytes = PromiseFiles::read(root + '/' + folder + '/' + name))
                files.insert(folder + '/' + name, *bytes);
        }
        learnt.summarised = files.contains(folder + "/summary.md");
        learnt.audio.clear();
        if (learnt.remote && item->audioURL()) {
            const QByteArray audio = encoded(item->audioURL()->toLocalFile());
            // The slash keeps a sibling such as Library-unplugged from passing as the root. With
            // the root /w/Library, 10 bytes long, the path /w/Library/Media/talk 1.m4a is cut at
            // 11 and becomes Media/talk 1.m4a, the form in which the model names downloads.
            if (audio.startsWith(root + '/')) {
                learnt.audio = audio.mid(root.size() + 1);
                if (const auto bytes = PromiseFiles::read(audio))
                    files.insert(learnt.audio, *bytes);
            }
        } else if (!learnt.remote) {
            // A local item's audio is the user's file outside the library: its full path is kept,
            // and it is not listed among the item's files.
            learnt.audio = encoded(item->source().fileURL().toLocalFile());
        }
        for (auto file = learnt.files.cbegin(); file != learnt.files.cend(); ++file) {
            if (file.key().startsWith("Media/") && !files.contains(file.key()))
                files.remove(file.key());
        }
        learnt.files = files;
        if (expected)
            *expected = learnt;
        else
            m_model.persist(learnt);
    }
    // The items a child was allowed to add are known by now, so the next start may not show
    // further unexpected ones.
    m_model.clearNewItems();
}

// Null both when the model had nothing to pick and when the library does not show the item;
// callers then skip the event and leave the model alone.
std::shared_ptr<VideoItem> LibraryPromiseRunner::itemFor(const LibraryReferenceModel::Item* expected) const
{
    return expected ? m_library->item(expected->id) : nullptr;
}

QByteArray LibraryPromiseRunner::nextName(const QByteArray& stem)
{
    // The counter never goes back, so a stem used twice still gives two names: first "talk 1",
    // later perhaps "talk 7".
    return stem + ' ' + QByteArray::number(++m_counter);
}

QByteArray LibraryPromiseRunner::content(const QByteArray& what)
{
    // Each call gives different bytes, so a file that was swapped with another or overwritten can
    // be told from the right one. For seed 7 an early call gives "audio of sequence 7, #2".
    return what + " of sequence " + QByteArray::number(m_seed) + ", #" + QByteArray::number(++m_counter);
}

void LibraryPromiseRunner::learnAdded(const QUuid& id, const QByteArray& audioName, const QByteArray& audio,
                                      bool summarised)
{
    const auto item = m_library->item(id);
    // A run that failed early may leave an item that was not saved; the next start need not show
    // it, so the model does not expect it.
    if (!item || !item->isPersisted())
        return;
    LibraryReferenceModel::Item learnt{id};
    learnt.remote = item->source().isRemote();
    learnt.summarised = summarised;
    const QByteArray folder = LibraryReferenceModel::folderName(id);
    // The transcript is the one file taken from disk here, so this must wait until the run has
    // ended and the saves are done. The summary and the audio come from what the script was told
    // to produce, so a wrong write shows up in the check.
    learnt.files.insert(folder + "/transcript.json",
                        PromiseFiles::read(m_model.root() + '/' + folder + "/transcript.json").value_or("(none)"));
    if (summarised)
        learnt.files.insert(folder + "/summary.md", CompletingRuns::summaryOf(id).toUtf8());
    if (learnt.remote) {
        learnt.audio = "Media/" + audioName;
        learnt.files.insert(learnt.audio, audio);
    } else {
        learnt.audio = encoded(item->source().fileURL().toLocalFile());
    }
    m_model.persist(learnt);
}

// MARK: - What users do

void LibraryPromiseRunner::add(const PromiseEvent& event, CompletingRuns::Plan plan)
{
    // The name takes one number and the content the next: from a counter at 0, pick 0 gives "talk
    // 1.m4a" with content #2. Picks 0, 1 and 2 go through the three stems, and 3 starts again.
    QByteArray name = nextName(audioStems[event.pick % audioStems.size()]) + ".m4a";
    QByteArray audio = content("audio");
    const LibraryReferenceModel::Item* earlier = m_model.pick(event.pick, [](const LibraryReferenceModel::Item& item) {
        return item.remote && item.audio.startsWith("Media/") && item.files.contains(item.audio);
    });
    // The pick falls back to any item when none matches, so the result has to be tested again
    // before its audio is used.
    if (event.kind == Kind::addAgain && earlier && earlier->remote && earlier->files.contains(earlier->audio)) {
        // The same episode again: its download lands on the same name, with the same bytes.
        name = earlier->audio.mid(6); // after "Media/"
        audio = earlier->files.value(earlier->audio);
    }
    m_runs.expect(plan, name, audio);
    // The number of runs so far is also the index of the run that the add will start.
    const qsizetype runs = m_script->runs.size();
    // The counter makes the link new even for addAgain, so there two separate items come to share
    // one download name.
    if (!m_library->addLink("https://youtu.be/v" + QString::number(m_counter))) {
        m_notes.append("an add was refused");
        return;
    }
    m_script->waitForEnd(runs);
    settle(*m_library);
    // A run with a failed summary is remembered as not summarised, which makes its item a
    // candidate for a later retry.
    learnAdded(m_script->runs[runs].itemID, name, audio, plan == CompletingRuns::Plan::complete);
}

void LibraryPromiseRunner::addLocal()
{
    const QByteArray path = encoded(m_world.filePath("Outside")) + '/' + nextName("local") + ".m4a";
    PromiseFiles::write(path, content("local audio"));
    // The new file lies in a watched folder. Without this the next check would blame the library
    // for it.
    m_invariants.outsideChangedByTheTest();
    m_runs.expect(CompletingRuns::Plan::complete);
    const qsizetype runs = m_script->runs.size();
    m_library->addFile(QUrl::fromLocalFile(QFile::decodeName(path)));
    // The run may start during the call or only later from the event loop; the wait is needed just
    // for the second case.
    if (m_script->runs.size() == runs && !m_script->waitForRuns(runs + 1)) {
        m_notes.append("an added file did not start");
        return;
    }
    m_script->waitForEnd(runs);
    settle(*m_library);
    // Name and bytes stay empty because a local item is remembered by its source path alone.
    learnAdded(m_script->runs[runs].itemID, {}, {}, true);
}

void LibraryPromiseRunner::remove(const PromiseEvent& event)
{
    const LibraryReferenceModel::Item* expected = m_model.pick(event.pick);
    if (const auto item = itemFor(expected)) {
        const QUuid id = item->id();
        m_library->deleteItem(item);
        settle(*m_library);
        // The model forgets the item and all its files together, including any notes the user put
        // in its folder.
        m_model.remove(id);
    }
}

void LibraryPromiseRunner::star(const PromiseEvent& event)
{
    LibraryReferenceModel::Item* expected = m_model.pick(event.pick);
    if (const auto item = itemFor(expected)) {
        m_library->toggleStar(*item);
        settle(*m_library);
        // Flipped only when the library had the item to toggle; otherwise the two would disagree
        // from here on.
        expected->starred = !expected->starred;
    }
}

void LibraryPromiseRunner::retry(const PromiseEvent& event)
{
    // When every item is summarised the pick still returns one. The run may then go ahead, but the
    // test for summarised below leaves the model as it was.
    LibraryReferenceModel::Item* expected =
        m_model.pick(event.pick, [](const LibraryReferenceModel::Item& item) { return !item.summarised; });
    const auto item = itemFor(expected);
    if (!item)
        return;
    const qsizetype runs = m_script->runs.size();
    m_runs.expect(CompletingRuns::Plan::complete);
    m_library->retry(item);
    // A retry may start its run from the event loop, so the loop gets a turn before the retry
    // counts as not started.
    if (m_script->runs.size() == runs) {
        QCoreApplication::processEvents();
        settle(*m_library);
    }
    if (m_script->runs.size() > runs) {
        m_script->waitForEnd(runs);
        settle(*m_library);
        // The summary is expected only once the item is ready; after a run that ended otherwise
        // the item stays open for another retry.
        if (!expected->summarised && item->stage().kind() == VideoItem::Stage::Kind::ready) {
            expected->summarised = true;
            expected->files.insert(LibraryReferenceModel::folderName(item->id()) + "/summary.md",
                                   CompletingRuns::summaryOf(item->id()).toUtf8());
        }
    } else {
        m_runs.clear(); // nothing started: the plan is not for the next run
    }
}

void LibraryPromiseRunner::move()
{
    const QUrl destination = QUrl::fromLocalFile(QFile::decodeName(m_model.otherRoot()));
    RelocationPlan plan;
    try {
        plan = m_library->planRelocation(destination);
    } catch (const RelocationError& error) {
        // A refused move must leave everything in place. The model keeps its root, and the restart
        // that follows checks the library there.
        m_notes.append("a move was refused: " + QString(error.what()));
        return;
    }
    if (plan.adoptExisting) {
        // The user takes up the library found there, as the move offers.
        m_library->adoptExistingLibrary(destination);
        settle(*m_library);
        m_model.moved();
        return;
    }
    try {
        QCoro::Task<> task = m_library->startRelocation(plan);
        waitForTask(task);
    } catch (const std::exception& error) {
        // Failing halfway is held to the same promise as a refusal: the model still expects the
        // library, whole, at the old root.
        m_notes.append("a move failed: " + QString(error.what()));
        return;
    }
    settle(*m_library);
    // This swaps the two roots, so the next move event goes back to where this one came from.
    m_model.moved();
}

// The downloads go, each counted once however many items share it; local files stay.
void LibraryPromiseRunner::reclaim()
{
    QMap<QByteArray, qint64> downloads;
    for (const LibraryReferenceModel::Item& item : m_model.items()) {
        // The map is keyed by audio path, so two items sharing a 30-byte download give 30 and not
        // 60. Items reclaimed earlier have no audio left and add nothing.
        if (item.remote && item.files.contains(item.audio))
            downloads.insert(item.audio, item.files.value(item.audio).size());
    }
    const qint64 expected = std::accumulate(downloads.cbegin(), downloads.cend(), qint64(0));
    if (m_library->reclaimableAudioBytes() != expected)
        m_broken.append(QString("%1 bytes are reclaimable, not the %2 of the downloads")
                            .arg(m_library->reclaimableAudioBytes())
                            .arg(expected));
    m_library->reclaimDownloadedAudio();
    settle(*m_library);
    for (const LibraryReferenceModel::Item& item : m_model.items()) {
        if (!item.remote)
            continue;
        // The loop only reads the items; find() gives the model's own entry to change.
        LibraryReferenceModel::Item* reclaimed = m_model.find(item.id);
        reclaimed->files.remove(reclaimed->audio);
        reclaimed->audio.clear();
    }
}

// As a disk that is not plugged in: the start says where the library was and
// makes nothing there; once the disk is back, everything is.
void LibraryPromiseRunner::folderGone()
{
    close();
    const QByteArray root = m_model.root();
    // The other folder may be a mount point, which cannot be renamed away.
    if (root != encoded(m_world.filePath("Library"))) {
        restartAndCheck();
        return;
    }
    PromiseFiles::rename(root, root + "-unplugged");
    // A bare open() rather than restartAndCheck(), because the model's files are not at their path
    // now and the general check would look for them there.
    open();
    if (!m_library->isRootUnavailable() || m_library->rootUnavailablePath() != QFile::decodeName(root))
        m_broken.append("a start without its library folder did not say where the library was");
    // Closed before looking, so that a folder made while saving at the end is caught as well.
    close();
    if (PromiseFiles::exists(root))
        m_broken.append("a start without its library folder made one at its path");
    else
        PromiseFiles::rename(root + "-unplugged", root);
    restartAndCheck();
}

void LibraryPromiseRunner::quitDuringRun()
{
    // The hanging run ends only when close() cancels it. The model is told of no new item, so the
    // start is compared with the list from before the add.
    m_runs.expect(CompletingRuns::Plan::hang, "never.m4a", "never");
    const qsizetype runs = m_script->runs.size();
    // Waiting for the run to start makes sure that the quit falls in the middle of it.
    if (m_library->addLink("https://youtu.be/quit" + QString::number(++m_counter)))
        m_script->waitForRuns(runs + 1);
    close();
    // If the add was refused the plan is still waiting, and the next event's run would hang on it.
    m_runs.clear();
    restartAndCheck();
}

// Files of the user's: beside the library (names that are not UTF-8, decomposed,
// in another case than the application's, a link to a folder outside), inside
// an item's folder, and in Media, where pruning may take what no item names.
void LibraryPromiseRunner::userFiles(const PromiseEvent& event)
{
    const QByteArray root = m_model.root();
    // Writes a file and has the model expect these exact bytes at this path, under the root of the
    // moment.
    const auto beside = [&](const QByteArray& name) {
        const QByteArray bytes = content("the user's " + name);
        PromiseFiles::write(root + '/' + name, bytes);
        m_model.addBesideFile(root + '/' + name, bytes);
    };
    // Taken once, before content() raises the counter, so the files of one event share a number.
    const QByteArray number = QByteArray::number(m_counter + 1);
    switch (event.pick % 4) {
    case 0:
        beside("notes-\xff-" + number + ".txt");
        // Here the accent is the letter e followed by the combining mark cc 81, where the download
        // stems have the single composed character c3 a9.
        beside("Cafe\xcc\x81 " + number + ".txt");
        break;
    case 1:
        beside("Library.JSON");
        beside("media/mine " + number + ".txt");
        break;
    case 2:
        // The link has a fixed name, so a later event of this kind finds it there and leaves it.
        if (!PromiseFiles::exists(root + "/Linked"))
            PromiseFiles::link(encoded(m_world.filePath("Outside/linked")), root + "/Linked");
        // Pruning may take these: what no item names in Media is the application's.
        PromiseFiles::write(root + "/Media/mine " + number + ".txt", content("a file in Media"));
        PromiseFiles::write(root + "/Media/mine-\xff " + number + ".txt", content("a file in Media"));
        PromiseFiles::write(root + "/Media/Cafe\xcc\x81 " + number + ".M4A", content("a file in Media"));
        break;
    default:
        if (LibraryReferenceModel::Item* item = m_model.pick(event.pick)) {
            // TRANSCRIPT.JSON differs only in case from the application's own file, and the two
            // must live side by side.
            for (const QByteArray& file : QByteArrayList{"my notes \xfe " + number + ".txt", "Re\xcc\x81sume\xcc\x81 " + number + ".md",
                                           "TRANSCRIPT.JSON"}) {
                const QByteArray name = LibraryReferenceModel::folderName(item->id) + '/' + file;
                const QByteArray bytes = content("notes");
                PromiseFiles::write(root + '/' + name, bytes);
                // Listed with the item's files and not as a file beside the library, so that the
                // model expects them to follow the item in a move and to go with it in a removal.
                item->files.insert(name, bytes);
            }
        } else {
            beside("plain " + number + ".txt");
        }
    }
}

// A newer version wrote its manifest; this one starts and shows nothing, says
// why, and removes nothing; the user goes back and everything is there.
void LibraryPromiseRunner::otherVersion()
{
    close();
    const QByteArray manifest = m_model.root() + "/library.json";
    const auto original = PromiseFiles::read(manifest);
    // The text must match exactly, down to the space. Where it does not, or there is no manifest,
    // the event is just a restart.
    if (!original || !original->contains("\"schemaVersion\": 1")) {
        restartAndCheck();
        return;
    }
    QByteArray newer = *original;
    newer.replace("\"schemaVersion\": 1", "\"schemaVersion\": 2");
    PromiseFiles::write(manifest, newer);
    {
        // The capture has to exist before the start, whose messages it is there to collect.
        LogCapture log;
        restartAndCheck(LibraryInvariants::Start::underFaults);
        // Either way of telling is enough: the root reported as unavailable, or a log line naming
        // version 2.
        const bool said = m_library->isRootUnavailable()
            || log.texts("Skimwell.LibraryStore").join('\n').contains("schemaVersion has 2")
            || log.texts("Skimwell.LibraryStore").join('\n').contains("schemaVersion 2");
        if (!m_library->items().isEmpty())
            m_broken.append("a manifest of another version showed items");
        else if (!said && !m_model.items().isEmpty())
            m_broken.append("a start on a manifest of another version showed nothing and said nothing");
        // Closed while the newer manifest is still in place, so that a save at the end would
        // strike it and be seen below.
        close();
    }
    // The original returns only if the newer manifest is untouched, byte for byte. If the library
    // wrote over it, its version stays and the last check meets the loss.
    if (PromiseFiles::read(manifest) == newer)
        PromiseFiles::write(manifest, *original);
    restartAndCheck();
}

void LibraryPromiseRunner::startUnderFolderFaults(const PromiseEvent& event)
{
    close();
    {
        // The faults last as long as this block. The library is closed inside it, so its last
        // saves meet them too, and the start after the block must show everything again.
        FolderFaults faults;
        const QString root = QFile::decodeName(m_model.root());
        if (event.kind == Kind::checkFaults)
            faults.failChecks(root, event.error, event.n);
        else
            faults.cutListing(event.pick % 2 ? root + "/Media" : root, event.error, event.n);
        restartAndCheck(LibraryInvariants::Start::underFaults);
        close();
    }
    restartAndCheck();
}

// MARK: - Kinds whose mends are pending

// The manifest cannot be read at a start (EACCES); the user goes on working
// in what the start opened, then the manifest can be read again.
void LibraryPromiseRunner::manifestDenied()
{
    close();
    const QString manifest = QFile::decodeName(m_model.root() + "/library.json");
    if (QFile::exists(manifest)) {
        ReadDenied denied(manifest);
        restartAndCheck(LibraryInvariants::Start::underFaults);
        // If the library opened despite the unreadable manifest, an item added now must be there
        // later, next to all the older ones that this start could not read.
        if (!m_library->isRootUnavailable()) {
            const QByteArray name = nextName("meanwhile") + ".m4a";
            const QByteArray audio = content("audio");
            m_runs.expect(CompletingRuns::Plan::complete, name, audio);
            const qsizetype runs = m_script->runs.size();
            if (m_library->addLink("https://youtu.be/meanwhile" + QString::number(m_counter))) {
                m_script->waitForEnd(runs);
                settle(*m_library);
                learnAdded(m_script->runs[runs].itemID, name, audio, true);
            }
        }
        // The last saves happen while the manifest still cannot be read, which is when older
        // entries could be lost.
        close();
    }
    restartAndCheck();
}

void LibraryPromiseRunner::twinIds()
{
    close();
    const QByteArray manifest = m_model.root() + "/library.json";
    // A missing or unreadable manifest becomes an empty document, has no items, and is left as it
    // is.
    QJsonObject document = QJsonDocument::fromJson(PromiseFiles::read(manifest).value_or("")).object();
    QJsonArray items = document.value("items").toArray();
    if (!items.isEmpty()) {
        // The model counts the records for an id, so it has to know of the second one. A list of A
        // and B becomes A, B, A.
        if (LibraryReferenceModel::Item* twin = m_model.find(QUuid(items.first().toObject().value("id").toString())))
            ++twin->records;
        items.append(items.first());
        document.insert("items", items);
        PromiseFiles::write(manifest, QJsonDocument(document).toJson());
    }
    restartAndCheck();
}

void LibraryPromiseRunner::decomposedName(const PromiseEvent& event)
{
    LibraryReferenceModel::Item* item = m_model.pick(event.pick, [](const LibraryReferenceModel::Item& item) {
        return item.audio.contains("\xc3\xa9");
    });
    // The pick may have fallen back to an item without the accent, and a reclaimed download has no
    // file to rename.
    if (!item || !item->audio.contains("\xc3\xa9") || !item->files.contains(item->audio)) {
        restartAndCheck();
        return;
    }
    close();
    // As a library copied from a system that writes decomposed names has it.
    const QByteArray composed = item->audio;
    QByteArray decomposed = composed;
    // Two bytes, c3 a9, become three, 65 cc 81: the same text to a reader, another name to a file
    // system that compares bytes.
    decomposed.replace("\xc3\xa9", "e\xcc\x81");
    PromiseFiles::rename(m_model.root() + '/' + composed, m_model.root() + '/' + decomposed);
    // Every item that shares the download now finds it under the new name.
    for (const LibraryReferenceModel::Item& sharing : m_model.items()) {
        LibraryReferenceModel::Item* other = m_model.find(sharing.id);
        if (other->audio != composed)
            continue;
        if (other->files.contains(composed))
            other->files.insert(decomposed, other->files.take(composed));
        other->audio = decomposed;
    }
    restartAndCheck();
}

void LibraryPromiseRunner::mediaBehindLink()
{
    close();
    const QByteArray media = m_model.root() + "/Media";
    const QByteArray elsewhere = encoded(m_world.filePath("Bulk"));
    ::mkdir(elsewhere.constData(), 0755);
    // The library may be on the tmpfs while Bulk is not, and a plain rename does not work from one
    // file system to another.
    PromiseFiles::moveFolder(media, elsewhere + "/Media");
    PromiseFiles::link(elsewhere + "/Media", media);
    // Counts as a start under faults, so the model does not take what the library shows through
    // the link for the new truth.
    restartAndCheck(LibraryInvariants::Start::underFaults);
    // The user stars an item twice meanwhile: two saves, nothing changed.
    if (!m_library->items().isEmpty()) {
        m_library->toggleStar(*m_library->items().first());
        m_library->toggleStar(*m_library->items().first());
        settle(*m_library);
    }
    // The saves from the stars have to be done before the link is taken away from under them.
    close();
    // The user turns it back into a folder: every item has its audio again.
    ::unlink(media.constData());
    PromiseFiles::moveFolder(elsewhere + "/Media", media);
    restartAndCheck();
}

void LibraryPromiseRunner::secondWriter()
{
    auto runner = std::make_unique<ScriptedPipelineRunner>();
    ScriptedPipelineRunner* secondScript = runner.get();
    // The second library has plans of its own, so its runs cannot use up those meant for the
    // first. They are declared before it and so outlive it.
    CompletingRuns secondRuns;
    secondScript->script = secondRuns.script();
    auto second = std::make_unique<VideoLibrary>(m_settings, std::move(runner));
    settle(*second);
    if (!second->isRootUnavailable()) {
        // The first adds, the second stars what it shows: each saves its own list.
        add(PromiseEvent{}, CompletingRuns::Plan::complete);
        // The second library read its list before the first one's add. Its save must not drop the
        // new item, which the model already expects.
        if (!second->items().isEmpty()) {
            second->toggleStar(*second->items().first());
            settle(*second);
            if (LibraryReferenceModel::Item* starred = m_model.find(second->items().first()->id()))
                starred->starred = !starred->starred;
        }
    }
    // Both libraries have to be closed before the check; the restart closes only the first.
    second.reset();
    restartAndCheck();
}

// MARK: - Children

void LibraryPromiseRunner::inChild(const PromiseEvent& event)
{
    // With an empty model there is no target, and the child gets a null id.
    const LibraryReferenceModel::Item* target = m_model.pick(event.pick);
    const bool moves = event.action == PromiseEvent::Action::move || event.kind == Kind::quitDuringMove;
    // The child must have the folder to itself, without saves from this process mixing in.
    close();
    PromiseChild::Request request{event, target ? target->id : QUuid(), m_model.root(), m_model.otherRoot(),
                                  encoded(m_world.path())};
    request.audioName = nextName(audioStems[event.pick % audioStems.size()]) + ".m4a";
    request.audio = content("audio");
    const ChildTestRun child = PromiseChild::run(request);
    // Comes before the next start, which finds its root through these settings, and the child may
    // have moved the library.
    SettingsStore::shared().sync();
    const bool killed = child.end == ChildTestRun::End::killed;
    if (child.end == ChildTestRun::End::failed)
        m_broken.append("the child failed: " + child.output.right(2000));
    if (killed && event.kind != Kind::kill)
        m_broken.append("a fault crashed the application: " + child.output.right(2000));
    m_notes.append(event.text() + ": the child " + QString(killed ? "was killed" : "ended"));
    if (qEnvironmentVariableIsSet("SKIMWELL_PROMISE_VERBOSE"))
        qInfo("%s", qPrintable(event.text() + ": the child's output:\n" + child.output.right(4000)));
    // The child may have been stopped before, during or after its action, so the model allows both
    // outcomes: either root after a move, one new item after an add, an uncertain item after a
    // removal or a star. The healthy start below decides which it was, and settleModel() takes
    // that over.
    if (moves)
        m_model.setMayBeAtEither();
    else if (event.kind == Kind::manifestUnreadable)
        m_model.allowNewItem();
    else switch (event.action) {
    case PromiseEvent::Action::add: m_model.allowNewItem(); break;
    case PromiseEvent::Action::remove:
    case PromiseEvent::Action::star:
        if (LibraryReferenceModel::Item* item = target ? m_model.find(target->id) : nullptr)
            item->uncertain = true;
        break;
    case PromiseEvent::Action::move:
    case PromiseEvent::Action::open: break;
    }
    restartAndCheck();
}
