#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// A small stand-in for a persistent file reference: the file's absolute path
/// together with its device and inode numbers. Resolving finds the entry by
/// its path again and reports it stale when the path now names another file
/// system entry (the original was replaced). Starting and stopping access to
/// a bookmarked location needs nothing on this platform.
class FileBookmark
{
public:
    struct Resolution {
        QString path;
        bool isStale = false;
    };

    /// The bookmark of an existing entry, or nothing when it cannot be made.
    static std::optional<QByteArray> create(const QString& path);

    /// The entry that `data` points at; nothing when the data is no bookmark
    /// or its entry no longer exists.
    static std::optional<Resolution> resolve(const QByteArray& data);
};
