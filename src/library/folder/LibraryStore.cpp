#include "library/folder/LibraryStore.h"

#include "library/folder/JsonFields.h"
#include "library/folder/LibraryLocation.h"
#include "library/folder/ManifestReader.h"
#include "library/folder/RecordWriter.h"
#include "library/text/UuidText.h"
#include "platform/desktop/Logging.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileMove.h"
#include "platform/files/FileName.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/OpenFolder.h"
#include "platform/files/SafeRemoval.h"
#include "platform/tasks/SerialWorker.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry's name but "." and "..", sorted; nothing when the folder cannot
// be read. Names only: a folder of thousands of items is read without a stat
// of each entry.
QStringList listEntries(const QString& folder)
{
    return OpenFolder::names(folder);
}

// The manifest's bytes, with room for the JSON reader past their end so that
// the text is parsed where it was read. Only "no such entry" counts as no
// manifest: any other error of the open or of a read is one of a manifest
// that is there and was not read.
struct ManifestFile {
    std::optional<QByteArray> bytes;
    std::optional<QString> error; // why a manifest that is there was not read
};

ManifestFile readManifestFile(const QString& path)
{
    const auto failed = [](int error) { return ManifestFile{std::nullopt, QString::fromLocal8Bit(std::strerror(error))}; };
    // Not blocking at the open: a pipe by that name never holds a manifest.
    const FileDescriptor file(
        FileSystemCalls::current().open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen())
        return errno == ENOENT || errno == ENOTDIR ? ManifestFile{} : failed(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return failed(errno);
    if (S_ISDIR(info.st_mode))
        return failed(EISDIR);
    if (!S_ISREG(info.st_mode))
        return {std::nullopt, QStringLiteral("It is not a regular file.")};
    QByteArray bytes(qsizetype(info.st_size + off_t(ManifestReader::padding())), Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        // A file that grew since it was measured is read to its end.
        if (total == bytes.size() - qsizetype(ManifestReader::padding()))
            bytes.resize(bytes.size() + 64 * 1024);
        const ssize_t count = ::read(file.get(), bytes.data() + total,
                                     std::size_t(bytes.size() - qsizetype(ManifestReader::padding()) - total));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failed(errno);
        if (count == 0)
            break;
        total += count;
    }
    bytes.truncate(total); // the room past the end stays allocated
    return {std::move(bytes), std::nullopt};
}

QString standardizedPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// Names as they are matched (FileName::matchKey): in any case and composition.
QSet<QString> matchKeys(const QSet<QString>& names)
{
    QSet<QString> keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.insert(FileName::matchKey(name));
    return keys;
}

} // namespace

LibraryStore::LibraryStore(const QUrl& rootURL)
    : m_rootURL(rootURL)
    , m_rootPath(standardizedPath(rootURL))
{
    QDir().mkpath(mediaPath());
}

QUrl LibraryStore::mediaURL() const
{
    return QUrl::fromLocalFile(mediaPath());
}

QUrl LibraryStore::itemFileURL(const QUuid& id, const QString& name) const
{
    return QUrl::fromLocalFile(itemFilePath(id, name));
}

QString LibraryStore::rootPath() const
{
    return m_rootPath;
}

QString LibraryStore::mediaPath() const
{
    return rootPath() + '/' + mediaFolderName;
}

QString LibraryStore::itemFolderPath(const QUuid& id) const
{
    return rootPath() + '/' + itemFolderName(id);
}

QString LibraryStore::itemFolderName(const QUuid& id) const
{
    return m_itemFolderNames.value(id, UuidText::upper(id));
}

// Thousands of entries on the way to the first paint: only names with a lower
// case letter are parsed, and the listing is sorted, so the upper-case name
// beside one is found by a binary search.
void LibraryStore::findItemFolders(const QStringList& rootEntries)
{
    m_itemFolderNames.clear();
    for (const QString& name : rootEntries) {
        const bool hasLowerCase = std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLower(); });
        if (!hasLowerCase || !UuidText::isUuid(name))
            continue;
        const QUuid id = QUuid::fromString(name);
        if (!std::binary_search(rootEntries.cbegin(), rootEntries.cend(), UuidText::upper(id)))
            m_itemFolderNames.insert(id, name);
    }
}

QString LibraryStore::itemFilePath(const QUuid& id, const QString& name) const
{
    return itemFolderPath(id) + '/' + name;
}

std::optional<QString> LibraryStore::relativePath(const QUrl& url) const
{
    const QString root = rootPath();
    const QString path = standardizedPath(url);
    const QString prefix = root.endsWith('/') ? root : root + '/';
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return std::nullopt;
    return path.mid(prefix.size());
}

std::optional<QUrl> LibraryStore::audioURL(const QString& relativePath) const
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath))
        return std::nullopt;
    if (relativePath.split('/').contains(QStringLiteral("..")))
        return std::nullopt;
    const QString path = rootPath() + '/' + relativePath;
    if (!SafeRemoval::isInside(rootPath(), path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

// Manifest

void LibraryStore::save(const QList<VideoItemRecord>& records)
{
    if (!keepRefusedManifestBeforeSaving())
        return;
    QJsonArray items;
    for (const VideoItemRecord& record : records)
        items.append(RecordWriter::object(record));
    writeManifest(rootPath() + '/' + manifestName, std::move(items), m_undecodableRecords);
}

void LibraryStore::saveInBackground(const QList<std::shared_ptr<const VideoItemRecord>>& records,
                                    SerialWorker& worker)
{
    if (!keepRefusedManifestBeforeSaving())
        return;
    const QString path = rootPath() + '/' + manifestName;
    worker.submit(path, [path, records, undecodable = m_undecodableRecords] {
        QJsonArray items;
        for (const auto& record : records)
            items.append(RecordWriter::object(*record));
        writeManifest(path, std::move(items), undecodable);
    });
}

bool LibraryStore::keepRefusedManifestBeforeSaving()
{
    if (m_manifestReadError) {
        qCCritical(lcLibraryStore, "Failed to save library.json: the library.json there could not be read (%s)",
                   qUtf8Printable(*m_manifestReadError));
        return false;
    }
    QString error;
    if (m_manifestRefused && !keepRefusedManifest(&error)) {
        qCCritical(lcLibraryStore, "Failed to save library.json: %s", qUtf8Printable(error));
        return false;
    }
    return true;
}

// Any thread: touches nothing but its arguments and the file.
bool LibraryStore::writeManifest(const QString& path, const QJsonArray& items, const QList<QByteArray>& undecodable)
{
    const QJsonObject manifest{{"schemaVersion", 1}, {"items", items}};
    QByteArray bytes = JsonFields::documentText(QJsonDocument(manifest), QJsonDocument::Indented);
    // The records that do not decode follow as the bytes they were read as,
    // at the end of the item list, which the indented form always ends so.
    static const QByteArray listEnd = QByteArrayLiteral("\n    ],\n    \"schemaVersion\": 1\n}\n");
    if (!undecodable.isEmpty() && bytes.endsWith(listEnd)) {
        QByteArray kept = items.isEmpty() ? QByteArray() : QByteArrayLiteral(",");
        for (qsizetype i = 0; i < undecodable.size(); ++i)
            kept += (i ? ",\n        " : "\n        ") + undecodable[i];
        bytes.insert(bytes.size() - listEnd.size(), kept);
    }
    QString error;
    if (AtomicFile::write(path, bytes, &error))
        return true;
    qCCritical(lcLibraryStore, "Failed to save library.json: %s", qUtf8Printable(error));
    return false;
}

bool LibraryStore::keepRefusedManifest(QString* error)
{
    const QString manifest = rootPath() + '/' + manifestName;
    // Gone, or a link to nothing: nothing to keep. A check without an answer
    // says nothing, so the manifest stays as it is.
    struct stat info {};
    if (FileSystemCalls::current().fstatat(AT_FDCWD, QFile::encodeName(manifest).constData(), &info, 0) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_manifestRefused = false;
        return true;
    }
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString name = attempt == 1 ? QString::fromLatin1(keptManifestPrefix)
                                          : QStringLiteral("%1-%2").arg(keptManifestPrefix).arg(attempt);
        const QString target = rootPath() + '/' + name;
        if (SafeRemoval::entryExists(target))
            continue;
        QFile source(manifest);
        if (!source.copy(target)) {
            *error = source.errorString();
            return false;
        }
        qCInfo(lcLibraryStore, "Kept the unreadable library.json as %s", qUtf8Printable(name));
        m_manifestRefused = false;
        return true;
    }
    *error = QStringLiteral("No free name to keep the unreadable library.json");
    return false;
}

bool LibraryStore::holdsKeptManifest(const QStringList& entries)
{
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const QString& name) { return name.startsWith(QLatin1String(keptManifestPrefix)); });
}

std::optional<QList<VideoItemRecord>> LibraryStore::refuse(const char* message)
{
    qCCritical(lcLibraryStore, "%s", message);
    m_manifestRefused = true;
    return std::nullopt;
}

std::optional<QList<VideoItemRecord>> LibraryStore::loadRecords()
{
    const QStringList entries = OpenFolder::names(rootPath(), manifestName);
    removeSaveLeftovers(entries);
    return addKeptManifests(readRecords(), entries);
}

std::optional<QList<VideoItemRecord>> LibraryStore::readRecords()
{
    m_manifestRefused = false;
    m_manifestReadError.reset();
    m_undecodableRecords = {};
    m_undecodableIds.clear();
    m_undecodableAudioNames.clear();

    // A manifest that is there but was not read is neither absent nor
    // refused: nothing is known of it, so nothing may be written over it.
    ManifestFile file = readManifestFile(rootPath() + '/' + manifestName);
    if (file.error) {
        qCCritical(lcLibraryStore, "library.json could not be read: %s", qUtf8Printable(*file.error));
        m_manifestReadError = std::move(file.error);
        return std::nullopt;
    }
    if (!file.bytes)
        return std::nullopt;

    ManifestContents contents = ManifestReader::read(*file.bytes);
    switch (contents.outcome) {
    case ManifestContents::Outcome::unreadable:
        return refuse("library.json is unreadable — starting empty, file left untouched");
    case ManifestContents::Outcome::otherVersion:
        qCCritical(lcLibraryStore, "library.json has schemaVersion %lld, expected %lld — starting empty, file left untouched",
                   static_cast<long long>(contents.schemaVersion), 1LL);
        m_manifestRefused = true;
        return std::nullopt;
    case ManifestContents::Outcome::noItemList:
        return refuse("library.json items are undecodable — starting empty, file left untouched");
    case ManifestContents::Outcome::read:
        break;
    }
    for (const ManifestContents::Undecodable& record : contents.undecodable)
        rememberUndecodable(record);
    return std::move(contents.records);
}

// A manifest kept aside when it was refused comes back once it can be read
// (one that an older version set aside after a failed read, or one mended
// since): its items that the manifest lacks are added after the manifest's
// own, the whole is written, and only then does the kept copy go. A start
// cut short in between finds the items in both and adds nothing twice. One
// that still cannot be read stays, and keeps the folder from pruning.
std::optional<QList<VideoItemRecord>> LibraryStore::addKeptManifests(std::optional<QList<VideoItemRecord>> records,
                                                                     const QStringList& rootEntries)
{
    if (m_manifestRefused || m_manifestReadError || !holdsKeptManifest(rootEntries))
        return records;
    QSet<QUuid> known;
    for (const VideoItemRecord& record : records.value_or(QList<VideoItemRecord>{}))
        known.insert(record.id);
    QStringList merged;
    qsizetype added = 0;
    for (const QString& name : rootEntries) {
        if (!name.startsWith(QLatin1String(keptManifestPrefix)))
            continue;
        const ManifestFile file = readManifestFile(rootPath() + '/' + name);
        ManifestContents contents = file.bytes ? ManifestReader::read(*file.bytes) : ManifestContents{};
        if (contents.outcome != ManifestContents::Outcome::read)
            continue;
        merged.append(name);
        added += addRecordsNotKnown(std::move(contents), known, records);
    }
    if (added > 0) {
        QJsonArray items;
        for (const VideoItemRecord& record : records.value_or(QList<VideoItemRecord>{}))
            items.append(RecordWriter::object(record));
        if (!writeManifest(rootPath() + '/' + manifestName, items, m_undecodableRecords))
            return records; // the kept copies stay until a write holds their items
        qCInfo(lcLibraryStore, "Brought %lld items back from a kept library.json", static_cast<long long>(added));
    }
    for (const QString& name : merged) {
        qCInfo(lcLibraryStore, "Removing %s, whose items are all in library.json", qUtf8Printable(name));
        SafeRemoval::removeInside(rootPath(), rootPath() + '/' + name);
    }
    return records;
}

// The manifest's own version of an item wins: it is the later one.
qsizetype LibraryStore::addRecordsNotKnown(ManifestContents contents, QSet<QUuid>& known,
                                           std::optional<QList<VideoItemRecord>>& records)
{
    qsizetype added = 0;
    for (VideoItemRecord& record : contents.records) {
        if (known.contains(record.id) || m_undecodableIds.contains(UuidText::upper(record.id).toLower()))
            continue;
        known.insert(record.id);
        if (!records)
            records.emplace();
        records->append(std::move(record));
        ++added;
    }
    for (const ManifestContents::Undecodable& record : contents.undecodable) {
        if (!m_undecodableRecords.contains(record.text)) {
            rememberUndecodable(record);
            ++added;
        }
    }
    return added;
}

// A record that does not decode is left out of the library, but it stays in
// the manifest and its folder and audio survive pruning: the file may be
// mended, or read by a newer version.
void LibraryStore::rememberUndecodable(const ManifestContents::Undecodable& record)
{
    m_undecodableRecords.append(record.text);
    const QJsonObject object = record.value.toObject();
    if (const auto id = JsonFields::uuid(object, "id"))
        m_undecodableIds.insert(UuidText::upper(*id).toLower());
    if (const auto path = JsonFields::string(object, "audioPath")) {
        if (const auto url = audioURL(*path))
            m_undecodableAudioNames.insert(QFileInfo(url->toLocalFile()).fileName());
    }
}

// The temporary file of a save that did not end: its content may be partial.
void LibraryStore::removeSaveLeftovers(const QStringList& rootEntries) const
{
    for (const QString& name : rootEntries) {
        if (AtomicFile::isLeftoverName(name, QString::fromLatin1(manifestName))) {
            qCInfo(lcLibraryStore, "Removing %s left by an unfinished save", qUtf8Printable(name));
            SafeRemoval::removeInside(rootPath(), rootPath() + '/' + name);
        }
    }
}

// Item files

bool LibraryStore::hasTranscript(const QUuid& id) const
{
    return SafeRemoval::entryExists(itemFilePath(id, transcriptFileName));
}

bool LibraryStore::hasSummary(const QUuid& id) const
{
    return SafeRemoval::entryExists(itemFilePath(id, summaryFileName));
}

std::optional<QList<TranscriptSegment>> LibraryStore::loadTranscript(const QUuid& id) const
{
    QFile file(itemFilePath(id, transcriptFileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return TranscriptSegment::listFromJson(document.array());
}

// The item's folder as a folder of its own, not a link that leads elsewhere.
bool LibraryStore::isRealItemFolder(const QUuid& id) const
{
    const QFileInfo info(itemFolderPath(id));
    return !info.isSymLink() && info.isDir();
}

bool LibraryStore::writeItemFile(const QUuid& id, const QString& name, const QByteArray& bytes, QString* error)
{
    if (QFileInfo(itemFolderPath(id)).isSymLink()) {
        *error = QStringLiteral("The item folder “%1” is a symbolic link, not a folder.").arg(itemFolderPath(id));
        return false;
    }
    if (!QDir().mkpath(itemFolderPath(id))) {
        *error = QStringLiteral("The folder “%1” could not be created.").arg(itemFolderPath(id));
        return false;
    }
    return AtomicFile::write(itemFilePath(id, name), bytes, error);
}

bool LibraryStore::writeTranscript(const QList<TranscriptSegment>& segments, const QUuid& id)
{
    const QByteArray bytes =
        JsonFields::documentText(QJsonDocument(TranscriptSegment::toJsonArray(segments)), QJsonDocument::Compact);
    QString error;
    if (writeItemFile(id, transcriptFileName, bytes, &error))
        return true;
    qCCritical(lcLibraryStore, "Failed to write transcript for %s: %s", qUtf8Printable(UuidText::upper(id)),
               qUtf8Printable(error));
    return false;
}

std::optional<QString> LibraryStore::loadSummary(const QUuid& id) const
{
    QFile file(itemFilePath(id, summaryFileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The text is the summary exactly, so a byte-order mark it begins with is one of its characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void LibraryStore::writeSummary(const QString& text, const QUuid& id)
{
    QString error;
    if (!writeItemFile(id, summaryFileName, text.toUtf8(), &error))
        qCCritical(lcLibraryStore, "Failed to write summary for %s: %s", qUtf8Printable(UuidText::upper(id)),
                   qUtf8Printable(error));
}

std::optional<bool> LibraryStore::isThumbnailImage(const QUrl& file)
{
    const FileDescriptor reading(
        FileSystemCalls::current().open(QFile::encodeName(file.toLocalFile()).constData(), O_RDONLY | O_CLOEXEC));
    if (!reading.isOpen()) // only a file that is not there says there is no image
        return errno == ENOENT || errno == ENOTDIR ? std::optional(false) : std::nullopt;
    QByteArray bytes;
    char buffer[64 * 1024];
    ssize_t count = 0;
    while ((count = ::read(reading.get(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, qsizetype(count));
    if (count < 0)
        return errno == EISDIR ? std::optional(false) : std::nullopt;
    // Decoded whole: a file cut short by a crash during its write has an
    // image's header and no image.
    return !QImage::fromData(bytes).isNull();
}

std::optional<QImage> LibraryStore::loadThumbnail(const QUuid& id) const
{
    QImage image;
    if (!image.load(itemFilePath(id, thumbnailFileName)))
        return std::nullopt;
    return image;
}

void LibraryStore::writeThumbnail(const QImage& image, const QUuid& id)
{
    const QString path = itemFilePath(id, thumbnailFileName);
    if (SafeRemoval::entryExists(path) || image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return;
    QDir().mkpath(itemFolderPath(id));
    if (!isRealItemFolder(id))
        return;
    // Whole or not at all, as the other item files: a cut file would stay, never replaced.
    AtomicFile::write(path, png);
}

// Removal

void LibraryStore::deleteArtifacts(const QUuid& id, const std::optional<QUrl>& audioURL)
{
    SafeRemoval::removeInside(rootPath(), itemFolderPath(id));
    m_audioPathsKeptAsStored.remove(id);
    removeAudio(id, audioURL);
}

void LibraryStore::keepAudioPathAsStored(const QUuid& id, const QString& relativePath)
{
    m_audioPathsKeptAsStored.insert(id, relativePath);
}

std::optional<QString> LibraryStore::audioPathKeptAsStored(const QUuid& id) const
{
    const auto found = m_audioPathsKeptAsStored.constFind(id);
    return found == m_audioPathsKeptAsStored.cend() ? std::nullopt : std::optional(*found);
}

QSet<QString> LibraryStore::namesKeptAsStored() const
{
    QSet<QString> names = matchKeys(m_undecodableAudioNames);
    for (const QString& path : m_audioPathsKeptAsStored) {
        if (const std::optional<QUrl> url = audioURL(path))
            names.insert(FileName::matchKey(QFileInfo(url->toLocalFile()).fileName()));
    }
    return names;
}

bool LibraryStore::isDownloadedAudio(const QUrl& url) const
{
    const QFileInfo file(standardizedPath(url));
    return isInMediaFolder(url) && !QFileInfo(mediaPath()).isSymLink() && !file.isSymLink() && file.isFile();
}

bool LibraryStore::isInMediaFolder(const QUrl& url) const
{
    return !url.toLocalFile().endsWith('/') && QFileInfo(standardizedPath(url)).absolutePath() == mediaPath();
}

void LibraryStore::removeAudio(const QUuid& owner, const std::optional<QUrl>& audioURL)
{
    removeAudio({{owner, audioURL}});
}

void LibraryStore::removeAudio(const QList<ItemReference>& owners)
{
    QList<QUrl> files;
    QSet<QUuid> ids;
    for (const ItemReference& owner : owners) {
        ids.insert(owner.id);
        if (owner.fileURL && isDownloadedAudio(*owner.fileURL))
            files.append(*owner.fileURL);
    }
    removeUnlessReferenced(files, ids);
}

void LibraryStore::removeUnlessReferenced(const QList<QUrl>& files, const QSet<QUuid>& owners)
{
    for (const QUrl& file : unreferenced(files, owners))
        QFile::remove(standardizedPath(file));
}

// An item list that cannot be had counts as referring to every file.
QList<QUrl> LibraryStore::unreferenced(const QList<QUrl>& files, const QSet<QUuid>& owners) const
{
    if (files.isEmpty())
        return {};
    QSet<QString> names;
    for (const QUrl& file : files)
        names.insert(FileName::matchKey(file.fileName()));
    QSet<QString> kept = namesKeptAsStored();
    if (m_itemReferences) {
        const std::optional<QList<ItemReference>> items = m_itemReferences();
        if (!items)
            return {};
        for (const ItemReference& item : *items) {
            // The name first: few items share one, and the whole check costs more.
            if (owners.contains(item.id) || !item.fileURL
                || !names.contains(FileName::matchKey(item.fileURL->fileName())))
                continue;
            if (const std::optional<QString> name = referencedAudioName(*item.fileURL))
                kept.insert(FileName::matchKey(*name));
        }
    }
    QList<QUrl> unreferencedFiles;
    for (const QUrl& file : files) {
        if (!kept.contains(FileName::matchKey(file.fileName())))
            unreferencedFiles.append(file);
    }
    return unreferencedFiles;
}

QList<QUrl> LibraryStore::reclaimableAudio(const QList<ItemReference>& owners) const
{
    QList<QUrl> files;
    QSet<QString> paths; // a download two items share is one file
    const auto add = [&](const QUrl& file) {
        if (!paths.contains(standardizedPath(file))) {
            paths.insert(standardizedPath(file));
            files.append(file);
        }
    };
    QSet<QUuid> ids;
    for (const ItemReference& owner : owners) {
        ids.insert(owner.id);
        if (owner.fileURL && isDownloadedAudio(*owner.fileURL))
            add(*owner.fileURL);
    }
    for (const QUrl& file : legacyMediaFiles())
        add(file);
    return unreferenced(files, ids);
}

QList<QUrl> LibraryStore::reclaimAudio(const QList<ItemReference>& owners)
{
    const QList<QUrl> files = reclaimableAudio(owners);
    for (const QUrl& file : files)
        QFile::remove(standardizedPath(file));
    SettingsStore::shared().remove(legacyMediaFilenamesKey);
    return files;
}

// Legacy downloads and orphans

QStringList LibraryStore::storedLegacyNames() const
{
    const QVariant value = SettingsStore::shared().value(legacyMediaFilenamesKey);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QStringList names;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return {};
        names.append(element.toString());
    }
    return names;
}

QList<QUrl> LibraryStore::legacyMediaFiles() const
{
    QList<QUrl> files;
    for (const QString& name : storedLegacyNames()) {
        // Names are bare file names; anything with a folder in it is not ours.
        if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
            continue;
        const QUrl file = QUrl::fromLocalFile(mediaPath() + '/' + name);
        if (isDownloadedAudio(file))
            files.append(file);
    }
    return files;
}

void LibraryStore::removeLegacyMediaFiles()
{
    removeUnlessReferenced(legacyMediaFiles(), {});
    SettingsStore::shared().remove(legacyMediaFilenamesKey);
}

LibraryStore::FolderListing LibraryStore::listFolders() const
{
    OpenFolder::Listing media = OpenFolder(mediaPath()).list();
    OpenFolder::Listing root = OpenFolder(rootPath()).list();
    return {std::move(root.names), std::move(media.names), std::move(media.regularFiles), root.isComplete,
            media.isComplete};
}

void LibraryStore::pruneOrphans(const QList<VideoItemRecord>& records)
{
    pruneOrphans(records, listFolders());
}

void LibraryStore::pruneOrphans(const QList<VideoItemRecord>& records, const FolderListing& listed)
{
    QList<ItemReference> items;
    items.reserve(records.size());
    for (const VideoItemRecord& record : records)
        items.append({record.id, referencedFile(record)});
    removeOrphans(findOrphans(items, pruneBasis(), listed), {});
}

LibraryStore::PruneBasis LibraryStore::pruneBasis() const
{
    return {m_undecodableIds, namesKeptAsStored(), storedLegacyNames()};
}

std::optional<QUrl> LibraryStore::referencedFile(const VideoItemRecord& record) const
{
    if (record.source.kind == SourceRecord::Kind::localFile)
        return record.source.lastKnownPath.isEmpty() ? std::nullopt
                                                     : std::optional(QUrl::fromLocalFile(record.source.lastKnownPath));
    return record.audioPath ? audioURL(*record.audioPath) : std::nullopt;
}

std::optional<QString> LibraryStore::referencedAudioName(const QUrl& audio) const
{
    const std::optional<QString> path = relativePath(audio);
    const std::optional<QUrl> inside = path ? audioURL(*path) : std::nullopt;
    return inside ? std::optional(QFileInfo(inside->toLocalFile()).fileName()) : std::nullopt;
}

void LibraryStore::addReferences(const QList<ItemReference>& items, QSet<QString>& ids, QSet<QString>& audioNames) const
{
    for (const ItemReference& item : items) {
        ids.insert(FileName::matchKey(item.id.toString(QUuid::WithoutBraces)));
        if (item.fileURL) {
            if (auto name = referencedAudioName(*item.fileURL))
                audioNames.insert(FileName::matchKey(*name));
        }
    }
}

LibraryStore::Orphans LibraryStore::findOrphans(const QList<ItemReference>& items, PruneBasis basis,
                                                const FolderListing& listed) const
{
    Orphans orphans;
    if (holdsKeptManifest(listed.rootEntries)) {
        orphans.holdsKeptManifest = true;
        return orphans;
    }
    if (!listed.isRootComplete || !listed.isMediaComplete) {
        orphans.isListingIncomplete = true;
        return orphans;
    }
    addReferences(items, basis.knownIds, basis.referencedNames);
    QSet<QString> legacyKeys;
    for (const QString& name : basis.legacyNames)
        legacyKeys.insert(FileName::matchKey(name));
    for (const QString& name : listed.rootEntries) {
        if (UuidText::isUuid(name) && !basis.knownIds.contains(FileName::matchKey(name)))
            orphans.itemFolders.append(name);
    }
    for (const QString& name : listed.mediaEntries) {
        const QString key = FileName::matchKey(name);
        if (legacyKeys.contains(key))
            orphans.presentLegacyNames.append(name);
        else if (!basis.referencedNames.contains(key))
            orphans.mediaEntries.append(name);
    }
    return orphans;
}

void LibraryStore::removeOrphans(const Orphans& orphans, const QList<ItemReference>& itemsNow)
{
    if (orphans.holdsKeptManifest) {
        qCInfo(lcLibraryStore, "Not pruning: an unreadable library.json is kept in the library folder");
        return;
    }
    if (orphans.isListingIncomplete) {
        qCInfo(lcLibraryStore, "Not pruning: the library folder could not be listed to its end");
        return;
    }
    QSet<QString> keptIds;
    QSet<QString> keptNames;
    addReferences(itemsNow, keptIds, keptNames);
    for (const QString& name : orphans.itemFolders) {
        if (keptIds.contains(FileName::matchKey(name)))
            continue;
        qCInfo(lcLibraryStore, "Pruning orphaned item directory %s", qUtf8Printable(name));
        SafeRemoval::removeInside(rootPath(), rootPath() + '/' + name);
    }
    for (const QString& name : orphans.mediaEntries) {
        if (keptNames.contains(FileName::matchKey(name)))
            continue;
        qCInfo(lcLibraryStore, "Pruning orphaned audio %s", qUtf8Printable(name));
        SafeRemoval::removeInside(rootPath(), mediaPath() + '/' + name);
    }
    SettingsStore::shared().setValue(legacyMediaFilenamesKey, orphans.presentLegacyNames);
}

// Each name is on the list, written to disk, before its download leaves the
// legacy folder, so a start cut short anywhere never finds a moved download
// that pruning would take for an orphan. A name the list cannot hold exactly
// (not UTF-8) could not protect its file, so that download stays where it is.
void LibraryStore::migrateLegacyDownloads()
{
    const QString source = LibraryLocation::legacyDownloadsDirectory();
    if (!QFileInfo(source).isDir())
        return;
    const QStringList entries = listEntries(source);
    QStringList names = storedLegacyNames();
    bool movedEverything = true;
    for (const QString& name : entries) {
        const QString destination = mediaPath() + '/' + name;
        if (SafeRemoval::entryExists(destination)) {
            movedEverything = false;
            continue;
        }
        if (!FileName::isText(FileName::encode(name))) {
            qCCritical(lcLibraryStore, "Could not migrate %s into Media/: %s", qUtf8Printable(name),
                       "its name is not valid UTF-8");
            movedEverything = false;
            continue;
        }
        const bool isNewName = !names.contains(name);
        if (isNewName) {
            names.append(name);
            SettingsStore::shared().setValue(legacyMediaFilenamesKey, names);
            SettingsStore::shared().sync();
        }
        QString error;
        if (!FileMove::move(source + '/' + name, destination, &error)) {
            qCCritical(lcLibraryStore, "Could not migrate %s into Media/: %s", qUtf8Printable(name),
                       qUtf8Printable(error));
            movedEverything = false;
            if (isNewName)
                names.removeAll(name);
        }
    }
    SettingsStore::shared().setValue(legacyMediaFilenamesKey, names);
    if (movedEverything) {
        std::error_code ignored;
        std::filesystem::remove_all(FileName::encode(source).toStdString(), ignored);
    }
}
