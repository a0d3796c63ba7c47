#pragma once

#include <QList>
#include <QString>

#include <optional>

/// One thing a user or the machine does to a library, as the promise harness
/// plays it. `pick` chooses an item (or a variant) by index, `n` says at which
/// file call a kill or a fault strikes, `error` is the errno of a fault.
/// Every event has a one-word text form, so a failing sequence prints as a
/// line that replays it ("add; star#0; kill:delete#0@3; ...").
struct PromiseEvent {
    enum class Kind {
        add,              // a link whose run completes
        addUnsummarised,  // a run that stores the transcript, then its summary fails
        addFailing,       // a run that fails at the download: never persisted
        addLocal,         // a local file outside the library
        addAgain,         // the same download again: two items share one file in Media
        remove,           // delete an item
        star,             // toggle an item's star
        retry,            // retry an item (a failed summary is summarised again)
        move,             // move the library to the other file system, or back
        reclaim,          // delete the downloaded audio, as the storage pane offers
        folderGone,       // the library's disk is away at a start, then back
        quitDuringRun,    // quit while an item downloads
        userFiles,        // the user puts files beside, inside item folders and in Media
        otherVersion,     // a newer version wrote the manifest, then the user came back
        checkFaults,      // EIO or EACCES at every few checks of a start
        listingCut,       // a listing of the folder or of Media ends early with EIO
        kill,             // SIGKILL at the n-th folder change of an action in a child
        writeFault,       // ENOSPC or EIO at the n-th write, fsync or rename of an action in a child
        // Kinds whose mends are pending (PromiseEventKinds says which are played).
        manifestUnreadable, // the manifest cannot be read at a start, then the user adds
        killDuringMove,     // SIGKILL at the n-th folder change of a move
        quitDuringMove,     // quit while the move copies
        twinIds,            // a hand-merged manifest holds one record twice
        decomposedName,     // a download's name on disk is decomposed (NFD)
        mediaBehindLink,    // Media replaced by a link to another folder, and back
        secondWriter,       // a second library opens the same folder while the first is open
    };
    /// What a child process does, for `kill` and `writeFault`.
    enum class Action { add, remove, star, open, move };

    Kind kind = Kind::add;
    int pick = 0;
    int n = 0;
    int error = 0;
    Action action = Action::add;

    QString text() const;
    static std::optional<PromiseEvent> parse(const QString& text);
    static QString text(const QList<PromiseEvent>& events);
    static QList<PromiseEvent> parseAll(const QString& text);

    static QString name(Kind kind);
    static QString name(Action action);
};
