#include "library/folder/ManifestFile.h"

#include "library/folder/FolderPaths.h"
#include "library/folder/JsonFields.h"
#include "library/folder/RecordWriter.h"
#include "library/text/UuidText.h"
#include "platform/desktop/Logging.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/OpenFolder.h"
#include "platform/files/SafeRemoval.h"
#include "platform/tasks/SerialWorker.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The manifest's bytes, with room for the JSON reader past their end so that
// the text is parsed where it was read. Only "no such entry" counts as no
// manifest: any other error of the open or of a read is one of a manifest
// that is there and was not read.
struct ManifestBytes {
    std::optional<QByteArray> bytes;
    std::optional<QString> error; // why a manifest that is there was not read
};

ManifestBytes readManifestFile(const QString& path)
{
    const auto failed = [](int error) { return ManifestBytes{std::nullopt, QString::fromLocal8Bit(std::strerror(error))}; };
    // Not blocking at the open: a pipe by that name never holds a manifest.
    const FileDescriptor file(
        FileSystemCalls::current().open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen())
        return errno == ENOENT || errno == ENOTDIR ? ManifestBytes{} : failed(errno);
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

} // namespace

ManifestFile::ManifestFile(const FolderPaths& paths)
    : m_paths(paths)
{
}

QString ManifestFile::rootPath() const
{
    return m_paths.rootPath();
}

void ManifestFile::save(const QList<VideoItemRecord>& records)
{
    if (!keepRefusedManifestBeforeSaving())
        return;
    QJsonArray items;
    for (const VideoItemRecord& record : records)
        items.append(RecordWriter::object(record));
    writeManifest(rootPath() + '/' + manifestName, std::move(items), m_undecodableRecords);
}

void ManifestFile::saveInBackground(const QList<std::shared_ptr<const VideoItemRecord>>& records,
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

bool ManifestFile::keepRefusedManifestBeforeSaving()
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
bool ManifestFile::writeManifest(const QString& path, const QJsonArray& items, const QList<QByteArray>& undecodable)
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

bool ManifestFile::keepRefusedManifest(QString* error)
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

bool ManifestFile::holdsKeptManifest(const QStringList& entries)
{
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const QString& name) { return name.startsWith(QLatin1String(keptManifestPrefix)); });
}

std::optional<QList<VideoItemRecord>> ManifestFile::refuse(const char* message)
{
    qCCritical(lcLibraryStore, "%s", message);
    m_manifestRefused = true;
    return std::nullopt;
}

std::optional<QList<VideoItemRecord>> ManifestFile::loadRecords()
{
    const QStringList entries = OpenFolder::names(rootPath(), manifestName);
    removeSaveLeftovers(entries);
    return addKeptManifests(readRecords(), entries);
}

std::optional<QList<VideoItemRecord>> ManifestFile::readRecords()
{
    m_manifestRefused = false;
    m_manifestReadError.reset();
    m_undecodableRecords = {};
    m_undecodableIds.clear();
    m_undecodableAudioNames.clear();

    // A manifest that is there but was not read is neither absent nor
    // refused: nothing is known of it, so nothing may be written over it.
    ManifestBytes file = readManifestFile(rootPath() + '/' + manifestName);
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
std::optional<QList<VideoItemRecord>> ManifestFile::addKeptManifests(std::optional<QList<VideoItemRecord>> records,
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
        const ManifestBytes file = readManifestFile(rootPath() + '/' + name);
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
qsizetype ManifestFile::addRecordsNotKnown(ManifestContents contents, QSet<QUuid>& known,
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
void ManifestFile::rememberUndecodable(const ManifestContents::Undecodable& record)
{
    m_undecodableRecords.append(record.text);
    const QJsonObject object = record.value.toObject();
    if (const auto id = JsonFields::uuid(object, "id"))
        m_undecodableIds.insert(UuidText::upper(*id).toLower());
    if (const auto path = JsonFields::string(object, "audioPath")) {
        if (const auto url = m_paths.audioURL(*path))
            m_undecodableAudioNames.insert(QFileInfo(url->toLocalFile()).fileName());
    }
}

// The temporary file of a save that did not end: its content may be partial.
void ManifestFile::removeSaveLeftovers(const QStringList& rootEntries) const
{
    for (const QString& name : rootEntries) {
        if (AtomicFile::isLeftoverName(name, QString::fromLatin1(manifestName))) {
            qCInfo(lcLibraryStore, "Removing %s left by an unfinished save", qUtf8Printable(name));
            SafeRemoval::removeInside(rootPath(), rootPath() + '/' + name);
        }
    }
}
