/*
 * Plays one event's action on the library in a second process of the test program. run() is the
 * parent's half: it packs the request into environment variables, chooses the fault or the kill,
 * and starts the disabled test. act() is the child's half: it reads the same variables back, opens
 * the library on the parent's folders, does the action and shuts down. A variable renamed or
 * encoded differently in one half must change in the other.
 */
#include "PromiseChild.h"

#include "CompletingRuns.h"
#include "LibraryPromiseRunner.h"

#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "support/WaitForTask.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <exception>

using Kind = PromiseEvent::Kind;

ChildTestRun PromiseChild::run(const Request& request)
{
    const PromiseEvent& event = request.event;
    QProcessEnvironment environment;
    environment.insert("SKIMWELL_CHILD_DATA_HOME", qEnvironmentVariable("XDG_DATA_HOME"));
    environment.insert("SKIMWELL_CHILD_CONFIG_HOME", qEnvironmentVariable("XDG_CONFIG_HOME"));
    environment.insert("LD_PRELOAD", SKIMWELL_FILE_CALL_SHIM);
    // quitDuringMove has no Action of its own, so it travels under its kind's word. Action::remove
    // travels as "delete", which is the word act() compares with.
    environment.insert("SKIMWELL_PROMISE_ACTION",
                       event.kind == Kind::quitDuringMove ? "quitDuringMove" : PromiseEvent::name(event.action));
    environment.insert("SKIMWELL_PROMISE_ITEM", request.item.isNull() ? QString() : request.item.toString());
    environment.insert("SKIMWELL_PROMISE_DESTINATION", QFile::decodeName(request.otherRoot));
    // Hex carries the bytes unchanged: a download's name need not be valid UTF-8 and would not
    // survive the trip through a QString.
    environment.insert("SKIMWELL_PROMISE_AUDIO_NAME", QString::fromLatin1(request.audioName.toHex()));
    environment.insert("SKIMWELL_PROMISE_AUDIO", QString::fromLatin1(request.audio.toHex()));
    // The "add" inserted here replaces the action word inserted above, so this kind ignores the
    // event's own action.
    if (event.kind == Kind::manifestUnreadable) {
        // One EIO as the start reads the manifest; then the user adds an item.
        environment.insert("SKIMWELL_PROMISE_ACTION", "add");
        environment.insert("SKIMWELL_SHIM_FAIL", "read 1 " + QString::number(EIO));
        environment.insert("SKIMWELL_SHIM_FAIL_BELOW", QFile::decodeName(request.root + "/library.json"));
    } else if (event.kind == Kind::writeFault) {
        // pick chooses the call and n which one of them fails: pick 4 gives 4 % 3 = 1, so with n 2
        // and EIO (5 on Linux) the shim is told "fsync 2 5".
        static const QStringList calls{"write", "fsync", "rename"};
        environment.insert("SKIMWELL_SHIM_FAIL", calls[event.pick % calls.size()] + " " + QString::number(event.n)
                                                     + " " + QString::number(event.error));
        environment.insert("SKIMWELL_SHIM_FAIL_BELOW", QFile::decodeName(request.world));
    } else if (event.kind != Kind::quitDuringMove) {
        // quitDuringMove gets neither a fault nor a kill; its child ends by itself.
        environment.insert("SKIMWELL_SHIM_KILL_AFTER", QString::number(event.n));
    }
    return ChildTestRun::run("LibraryPromiseChild.DISABLED_Acts", environment);
}

void PromiseChild::act()
{
    // Comes before the first use of SettingsStore::shared(), so that the settings are looked for
    // in the parent's folders.
    ChildTestRun::adoptParentFolders();
    // Set before the library opens, so the file calls of the start are within the shim's reach
    // too; an unreadable manifest depends on that.
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    AppSettings settings(SettingsStore::shared());
    CompletingRuns runs;
    runs.expect(CompletingRuns::Plan::complete, QByteArray::fromHex(qgetenv("SKIMWELL_PROMISE_AUDIO_NAME")),
                QByteArray::fromHex(qgetenv("SKIMWELL_PROMISE_AUDIO")));
    auto runner = std::make_unique<ScriptedPipelineRunner>();
    // Taken before the library becomes the runner's owner; the pointer is good only until
    // library.reset().
    ScriptedPipelineRunner* script = runner.get();
    script->script = runs.script();
    auto library = std::make_unique<VideoLibrary>(settings, std::move(runner));
    LibraryPromiseRunner::settle(*library);
    const QString action = qEnvironmentVariable("SKIMWELL_PROMISE_ACTION");
    const auto item = library->item(QUuid::fromString(qEnvironmentVariable("SKIMWELL_PROMISE_ITEM")));
    const QUrl destination = QUrl::fromLocalFile(qEnvironmentVariable("SKIMWELL_PROMISE_DESTINATION"));
    // "open" matches none of these branches: the child then only starts the library, settles it
    // and closes it.
    if (action == "add" && library->addLink("https://youtu.be/child")) {
        script->waitForEnd(0);
    } else if (action == "delete" && item) {
        library->deleteItem(item);
    } else if (action == "star" && item) {
        library->toggleStar(*item);
    } else if ((action == "move" || action == "quitDuringMove") && !library->isRootUnavailable()) {
        // A move that throws is one of the expected outcomes: the child still settles the library
        // and shuts down normally.
        try {
            const RelocationPlan plan = library->planRelocation(destination);
            QCoro::Task<> task = library->startRelocation(plan);
            // isReady() ends the wait for a move that finishes or fails before any progress is
            // seen; without it the wait would last its full 60 seconds.
            if (action == "quitDuringMove") {
                // Quit as the first file is copied: the library goes, the process ends.
                (void)QTest::qWaitFor([&] { return library->migrationProgress().value_or(0) > 0 || task.isReady(); },
                                60'000);
            } else {
                waitForTask(task);
            }
        } catch (const std::exception&) {
        }
    }
    LibraryPromiseRunner::settle(*library);
    // The library goes before the sync, so that a setting it changes on its way out is still
    // written.
    library.reset();
    SettingsStore::shared().sync();
}
