#include "library/folder/ItemFileLookup.h"

#include "platform/files/FileName.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

ItemFileLookup::ItemFileLookup(const LibraryStore& store, const FolderPruning::FolderListing& listed)
    : m_store(store)
    , m_root(store.paths().rootURL().toLocalFile())
    , m_mediaPath(store.paths().mediaURL().toLocalFile())
    , m_isMediaALink(QFileInfo(m_mediaPath).isSymLink())
    , m_isRootListed(listed.isRootComplete)
    , m_isMediaListed(listed.isMediaComplete)
    , m_mediaFiles(listed.mediaFiles.cbegin(), listed.mediaFiles.cend())
{
    m_mediaFilesByKey.reserve(listed.mediaFiles.size());
    for (const QString& name : listed.mediaFiles)
        m_mediaFilesByKey.insert(FileName::matchKey(name), name);
}

ItemFileLookup::Presence ItemFileLookup::presenceOf(OpenFolder::Entry entry)
{
    switch (entry) {
    case OpenFolder::Entry::none:
        return Presence::absent;
    case OpenFolder::Entry::unknown:
        return Presence::unknown;
    default:
        return Presence::present;
    }
}

QByteArray ItemFileLookup::itemFolder(const QUuid& id) const
{
    return QFile::encodeName(m_store.itemFiles().itemFolderName(id));
}

ItemFileLookup::Presence ItemFileLookup::itemFile(const QByteArray& folder, const char* name) const
{
    QByteArray path;
    path.reserve(folder.size() + 1 + qsizetype(std::strlen(name)));
    path.append(folder).append('/').append(name);
    const Presence file = presenceOf(m_root.entry(path));
    if (file != Presence::absent || m_isRootListed)
        return file;
    // Without the whole listing the folder may be there under its name in
    // another case: only a folder found under this name proves the file absent.
    return presenceOf(m_root.entry(folder)) == Presence::present ? Presence::absent : Presence::unknown;
}

std::optional<QString> ItemFileLookup::mediaName(const QString& relativePath) const
{
    // The form this application writes, "Media/<name>", is judged by its text;
    // any other form goes the store's whole way.
    const QString prefix = QString::fromLatin1(FolderPaths::mediaFolderName) + '/';
    const QStringView name = QStringView(relativePath).mid(prefix.size());
    if (relativePath.startsWith(prefix) && !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..")
        return name.toString();
    const std::optional<QUrl> url = m_store.paths().audioURL(relativePath);
    if (!url || !m_store.paths().isInMediaFolder(*url))
        return std::nullopt;
    return QFileInfo(url->toLocalFile()).fileName();
}

ItemFileLookup::Download ItemFileLookup::downloadedAudio(const QString& relativePath) const
{
    const std::optional<QString> name = mediaName(relativePath);
    if (!name)
        return {};
    // What a "Media" that is a link holds is not known here.
    if (m_isMediaALink)
        return {Presence::unknown, {}, true};
    QString found = *name;
    const Presence presence = presenceInMedia(*name, found);
    if (presence == Presence::absent)
        return {};
    return {presence, QUrl::fromLocalFile(m_mediaPath + '/' + found)};
}

// By the listing when it is whole, in whichever case and composition its name
// is written there. Without it only a regular file of that very name is proof.
ItemFileLookup::Presence ItemFileLookup::presenceInMedia(const QString& name, QString& found) const
{
    if (m_isMediaListed) {
        if (m_mediaFiles.contains(name))
            return Presence::present;
        found = m_mediaFilesByKey.value(FileName::matchKey(name));
        return found.isEmpty() ? Presence::absent : Presence::present;
    }
    const QByteArray path = QFile::encodeName(QString::fromLatin1(FolderPaths::mediaFolderName) + '/' + name);
    return m_root.entry(path) == OpenFolder::Entry::file ? Presence::present : Presence::unknown;
}
