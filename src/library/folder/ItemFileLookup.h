#pragma once

#include "library/folder/LibraryStore.h"
#include "platform/files/OpenFolder.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

/// Which of the items' files the library folder holds, for thousands of
/// records at once: item files are checked relative to the open folder, and
/// downloads against one listing of "Media". A check that fails, or a listing
/// that was not read to its end, answers `unknown`, never "not there". It only
/// reads the disk, so any thread may ask while the store stays as it is.
class ItemFileLookup
{
public:
    enum class Presence { present, absent, unknown };

    /// `listed`: the library folder and "Media", as listed at the same time;
    /// the store has found its item folders in that listing.
    ItemFileLookup(const LibraryStore& store, const FolderPruning::FolderListing& listed);

    /// The item's folder as its files are checked in it: named once for all of them.
    QByteArray itemFolder(const QUuid& id) const;
    /// Whether the item's folder holds an entry `name` (a link counts itself).
    Presence itemFile(const QByteArray& folder, const char* name) const;

    /// The downloaded audio file a stored relative path names (see
    /// `FolderPaths::isDownloadedAudio`), found under whichever name
    /// `FileName::matchKey` makes the same; `url` is set unless it is absent.
    /// A "Media" that is a link is never looked into: the answer is then
    /// `unknown` and `isBehindLink`, with no `url` to use.
    struct Download {
        Presence presence = Presence::absent;
        QUrl url;
        bool isBehindLink = false;
    };
    Download downloadedAudio(const QString& relativePath) const;

private:
    /// The name in "Media" that a stored path names, or nothing when it names no file there.
    std::optional<QString> mediaName(const QString& relativePath) const;
    /// Whether "Media" holds the file `name`; `found` becomes its name as written there.
    Presence presenceInMedia(const QString& name, QString& found) const;
    static Presence presenceOf(OpenFolder::Entry entry);

    const LibraryStore& m_store;
    OpenFolder m_root;
    QString m_mediaPath;
    bool m_isMediaALink = false;
    bool m_isRootListed = false;
    bool m_isMediaListed = false;
    QSet<QString> m_mediaFiles;
    QHash<QString, QString> m_mediaFilesByKey; // FileName::matchKey → the name as listed
};
