#pragma once

#include <QString>
#include <QStringList>

/// A folder held open, whose entries are checked by paths relative to it, so
/// that thousands of checks neither build nor walk the whole path each time.
/// Const operations are safe on any thread.
class OpenFolder
{
public:
    /// What is at a relative path, a symbolic link at its end not followed.
    enum class Entry { none, file, folder, link, other };

    explicit OpenFolder(const QString& path);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    /// `none` too when the folder could not be opened.
    Entry entry(const QByteArray& relativePath) const;
    /// The names of the folder's entries but "." and "..", sorted, and which
    /// of them are regular files (as the listing tells, without a stat of
    /// each entry where the file system says); empty when it cannot be read.
    struct Listing {
        QStringList names;
        QStringList regularFiles; // the names of regular files among them
    };
    /// Only the entries whose names start with `prefix`, when one is given.
    Listing list(const QByteArray& prefix = {}) const;

    /// The sorted names in `path` (starting with `prefix`); empty when it cannot be read.
    static QStringList names(const QString& path, const QByteArray& prefix = {});

private:
    int m_descriptor = -1;
};
