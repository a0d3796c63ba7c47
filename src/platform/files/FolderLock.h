#pragma once

#include <QString>

/// One writer per folder, whichever user or machine opens it: an exclusive
/// lock on the open file description (fcntl F_OFD_SETLK) of a file in the
/// folder, held for as long as this object lives. The kernel drops the lock
/// when the process ends, however it ends, so a crash never leaves the folder
/// shut: the file a dead holder left is simply taken over. The file also
/// names its holder (host, user, process) for the start that finds it held,
/// and goes when the lock is released.
///
/// Network file systems: NFS (v4, and v3 with its lock manager) takes these
/// locks on the server, across clients; a client that dies loses its lock when
/// its lease runs out. A file system that refuses the lock (ENOLCK, a share
/// without lock support) counts as a lock that cannot be taken, so the folder
/// is not opened. A share mounted with client-local locks only ("nolock")
/// guards nothing across machines, and nothing here can tell.
///
/// Fails closed: a lock that cannot be taken, or whose holder cannot be read,
/// is never `held`.
class FolderLock
{
public:
    /// Not an item's folder nor a library file: pruning, moves and copies leave it alone.
    static constexpr auto fileName = ".skimwell-lock";

    enum class State {
        held,          // this process holds the folder
        heldElsewhere, // another process does; see holder()
        failed,        // the lock could not be taken; see error()
    };
    /// Who holds the folder, as its file names them; empty when it could not be read.
    struct Holder {
        QString host;
        QString user;
        qint64 processId = 0;
        bool isKnown() const { return !host.isEmpty(); }
    };

    /// Takes the lock of `folder`, which must exist.
    explicit FolderLock(const QString& folder);
    /// Releases it; the file goes with it, so the folder is left as it was.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return m_state; }
    const Holder& holder() const { return m_holder; }
    /// The system's words for a failure.
    QString error() const { return m_error; }

    /// This process as a holder.
    static Holder thisProcess();

private:
    void take();
    bool isStillAtPath() const;
    void fail(int error);

    QString m_path;
    int m_fd = -1;
    State m_state = State::failed;
    Holder m_holder;
    QString m_error;
};
