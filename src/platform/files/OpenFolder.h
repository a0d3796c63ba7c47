#pragma once

#include <QString>
#include <QStringList>

/// A folder held open, whose entries are checked by paths relative to it, so
/// that thousands of checks neither build nor walk the whole path each time.
/// A check or listing that fails says so: only "no such entry" is taken for
/// absence. Const operations are safe on any thread.
class OpenFolder
{
public:
    /// What is at a relative path, a symbolic link at its end not followed:
    /// `none` when nothing is there, `unknown` when the check failed otherwise
    /// (an input/output error, a denied search, a stale handle, or the folder
    /// itself could not be opened), so that it says nothing either way.
    enum class Entry { none, file, folder, link, other, unknown };

    explicit OpenFolder(const QString& path);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    /// `none` for every path when the folder does not exist.
    Entry entry(const QByteArray& relativePath) const;
    /// The names of the folder's entries but "." and "..", sorted, and which
    /// of them are regular files (as the listing tells, without a stat of
    /// each entry where the file system says).
    struct Listing {
        QStringList names;
        QStringList regularFiles; // the names of regular files among them
        /// Every entry was read and its kind told; also for a folder that does
        /// not exist, which holds nothing. Otherwise the names are only some.
        bool isComplete = false;
    };
    /// Only the entries whose names start with `prefix`, when one is given.
    Listing list(const QByteArray& prefix = {}) const;

    /// The sorted names in `path` (starting with `prefix`); empty when it cannot be read.
    static QStringList names(const QString& path, const QByteArray& prefix = {});

private:
    /// Whether an error of a call says that nothing is there.
    static bool meansNothingThere(int error);

    int m_descriptor = -1;
    int m_openError = 0;
};
