#include "library/folder/ItemFiles.h"

#include "library/folder/FolderPaths.h"
#include "library/folder/JsonFields.h"
#include "library/text/UuidText.h"
#include "platform/desktop/Logging.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/SafeRemoval.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ItemFiles::ItemFiles(const FolderPaths& paths)
    : m_paths(paths)
{
}

QString ItemFiles::rootPath() const
{
    return m_paths.rootPath();
}

QUrl ItemFiles::itemFileURL(const QUuid& id, const QString& name) const
{
    return QUrl::fromLocalFile(itemFilePath(id, name));
}

QString ItemFiles::itemFolderPath(const QUuid& id) const
{
    return rootPath() + '/' + itemFolderName(id);
}

QString ItemFiles::itemFolderName(const QUuid& id) const
{
    return m_itemFolderNames.value(id, UuidText::upper(id));
}

// Thousands of entries on the way to the first paint: only names with a lower
// case letter are parsed, and the listing is sorted, so the upper-case name
// beside one is found by a binary search.
void ItemFiles::findItemFolders(const QStringList& rootEntries)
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

QString ItemFiles::itemFilePath(const QUuid& id, const QString& name) const
{
    return itemFolderPath(id) + '/' + name;
}

bool ItemFiles::hasTranscript(const QUuid& id) const
{
    return SafeRemoval::entryExists(itemFilePath(id, transcriptFileName));
}

bool ItemFiles::hasSummary(const QUuid& id) const
{
    return SafeRemoval::entryExists(itemFilePath(id, summaryFileName));
}

std::optional<QList<TranscriptSegment>> ItemFiles::loadTranscript(const QUuid& id) const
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
bool ItemFiles::isRealItemFolder(const QUuid& id) const
{
    const QFileInfo info(itemFolderPath(id));
    return !info.isSymLink() && info.isDir();
}

bool ItemFiles::writeItemFile(const QUuid& id, const QString& name, const QByteArray& bytes, QString* error)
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

bool ItemFiles::writeTranscript(const QList<TranscriptSegment>& segments, const QUuid& id)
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

std::optional<QString> ItemFiles::loadSummary(const QUuid& id) const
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

void ItemFiles::writeSummary(const QString& text, const QUuid& id)
{
    QString error;
    if (!writeItemFile(id, summaryFileName, text.toUtf8(), &error))
        qCCritical(lcLibraryStore, "Failed to write summary for %s: %s", qUtf8Printable(UuidText::upper(id)),
                   qUtf8Printable(error));
}

std::optional<bool> ItemFiles::isThumbnailImage(const QUrl& file)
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

std::optional<QImage> ItemFiles::loadThumbnail(const QUuid& id) const
{
    QImage image;
    if (!image.load(itemFilePath(id, thumbnailFileName)))
        return std::nullopt;
    return image;
}

void ItemFiles::writeThumbnail(const QImage& image, const QUuid& id)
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
