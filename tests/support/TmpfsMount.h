#pragma once

#include <QString>

/// A small tmpfs mounted at a folder for the life of the object, so a test
/// gets another file system (a move across devices) or a full disk. Mounting
/// needs root; `isMounted()` says whether it worked, so a test can skip.
class TmpfsMount
{
public:
    /// Creates the folder when needed and mounts a tmpfs of `bytes` there.
    TmpfsMount(const QString& folder, qint64 bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};
