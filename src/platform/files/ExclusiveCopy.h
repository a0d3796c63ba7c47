#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include <sys/stat.h>

// The receiving side of a copy into a folder. Every folder, file and link is
// created here exclusively (an entry that is already there is never replaced,
// entered or removed, and makes the copy fail), each copied file is on disk
// before its copy returns, and what was created is remembered so that a copy
// that fails removes exactly that and nothing else. Paths are relative to the
// folder and handled as bytes, so names that are not UTF-8 keep their bytes.
//
//   ExclusiveCopy copy(destination);
//   copy.copyFile(sourceDescriptor, "Media/a.m4a", 0644);
//   copy.syncFolders(); // or copy.undo() after a failure
class ExclusiveCopy
{
public:
    /// Opens the folder that receives the copy; throws FileError.
    explicit ExclusiveCopy(const QString& folder);
    ~ExclusiveCopy();
    ExclusiveCopy(const ExclusiveCopy&) = delete;
    ExclusiveCopy& operator=(const ExclusiveCopy&) = delete;

    /// Creates the folder and its missing parents; a folder this copy
    /// created before is taken as it is. Throws FileError.
    void makeFolder(const QByteArray& relativePath, mode_t mode = 0755);
    /// Copies the open file into a new file (its parents are made as above)
    /// with the original's modification time, and syncs it to disk; answers
    /// the bytes copied. Throws FileError with the system's own reason ("No
    /// space left on device", …).
    qint64 copyFile(int sourceDescriptor, const QByteArray& relativePath, mode_t mode);
    /// A new symbolic link holding `target`. Throws FileError.
    void makeLink(const QByteArray& target, const QByteArray& relativePath);
    /// Syncs every folder this copy created, and the receiving folder, so the
    /// new entries are on disk. Throws FileError.
    void syncFolders();
    /// What is at the path, a link at its end not followed; nothing when there is nothing.
    std::optional<struct stat> status(const QByteArray& relativePath) const;
    /// Removes what this copy created, newest first; errors are ignored.
    void undo() noexcept;

    int descriptor() const { return m_folder; }

private:
    int openFolder(const QByteArray& relativePath) const;
    [[noreturn]] void fail(const QByteArray& relativePath, const QString& action, int error) const;

    int m_folder = -1;
    QString m_path;
    QList<QByteArray> m_createdFolders; // parents before their children
    QSet<QByteArray> m_isCreatedFolder;
    QList<QByteArray> m_createdEntries; // files and links
};
