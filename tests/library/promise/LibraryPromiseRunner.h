#pragma once

#include "CompletingRuns.h"
#include "LibraryInvariants.h"
#include "LibraryReferenceModel.h"
#include "PromiseEvent.h"

#include "library/settings/AppSettings.h"
#include "support/TmpfsMount.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class VideoLibrary;

/// Plays a sequence of events on a real library folder: each event acts on
/// a `VideoLibrary` (in this process, or in a child process where a kill or
/// a write fault strikes through the file-call shim), then the library
/// starts afresh and the invariants are checked against the reference
/// model. The world is a folder of its own: the library, a folder on
/// another file system to move it to (a tmpfs where one can be mounted),
/// and files outside the library that must not change.
class LibraryPromiseRunner
{
public:
    struct Outcome {
        int failedAt = -1; // the event after which the promise broke, or -1
        QStringList broken;
        QStringList notes; // what happened on the way (refused moves, children's ends)
    };

    explicit LibraryPromiseRunner(quint64 seed);
    ~LibraryPromiseRunner();
    LibraryPromiseRunner(const LibraryPromiseRunner&) = delete;
    LibraryPromiseRunner& operator=(const LibraryPromiseRunner&) = delete;

    Outcome play(const QList<PromiseEvent>& events);

    /// Lets a start's deferred work (pruning, record building) and the saves finish.
    static void settle(VideoLibrary& library);

private:
    using Kind = PromiseEvent::Kind;

    void apply(const PromiseEvent& event);
    void add(const PromiseEvent& event, CompletingRuns::Plan plan);
    void addLocal();
    void remove(const PromiseEvent& event);
    void star(const PromiseEvent& event);
    void retry(const PromiseEvent& event);
    void move();
    void reclaim();
    void folderGone();
    void quitDuringRun();
    void userFiles(const PromiseEvent& event);
    void otherVersion();
    void startUnderFolderFaults(const PromiseEvent& event);
    void inChild(const PromiseEvent& event);
    void manifestDenied();
    void twinIds();
    void decomposedName(const PromiseEvent& event);
    void mediaBehindLink();
    void secondWriter();

    void open();
    void close();
    /// A fresh library over the same folder, then the checks.
    void restartAndCheck(LibraryInvariants::Start start = LibraryInvariants::Start::healthy);
    /// The model learns how the start settled what was left open.
    void settleModel();
    /// Remembers a run's new item and its files, once the run has ended.
    void learnAdded(const QUuid& id, const QByteArray& audioName, const QByteArray& audio, bool summarised);
    std::shared_ptr<VideoItem> itemFor(const LibraryReferenceModel::Item* expected) const;
    QByteArray nextName(const QByteArray& stem);
    QByteArray content(const QByteArray& what);

    quint64 m_seed;
    int m_counter = 0;
    QTemporaryDir m_world;
    std::optional<TmpfsMount> m_away;
    LibraryReferenceModel m_model;
    LibraryInvariants m_invariants;
    AppSettings m_settings;
    CompletingRuns m_runs;
    std::unique_ptr<VideoLibrary> m_library;
    ScriptedPipelineRunner* m_script = nullptr;
    QStringList m_broken;
    QStringList m_notes;
};
