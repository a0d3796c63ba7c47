#include "library/folder/LegacyMedia.h"

#include "library/folder/FolderPaths.h"
#include "library/folder/LibraryLocation.h"
#include "platform/desktop/Logging.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/files/FileMove.h"
#include "platform/files/FileName.h"
#include "platform/files/OpenFolder.h"
#include "platform/files/SafeRemoval.h"

#include <QFileInfo>
#include <QVariant>

#include <filesystem>
#include <system_error>

LegacyMedia::LegacyMedia(const FolderPaths& paths)
    : m_paths(paths)
{
}

QString LegacyMedia::mediaPath() const
{
    return m_paths.mediaPath();
}

QStringList LegacyMedia::storedLegacyNames() const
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

QList<QUrl> LegacyMedia::legacyMediaFiles() const
{
    QList<QUrl> files;
    for (const QString& name : storedLegacyNames()) {
        // Names are bare file names; anything with a folder in it is not ours.
        if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
            continue;
        const QUrl file = QUrl::fromLocalFile(mediaPath() + '/' + name);
        if (m_paths.isDownloadedAudio(file))
            files.append(file);
    }
    return files;
}

void LegacyMedia::keepNames(const QStringList& names)
{
    SettingsStore::shared().setValue(legacyMediaFilenamesKey, names);
}

void LegacyMedia::forgetNames()
{
    SettingsStore::shared().remove(legacyMediaFilenamesKey);
}

// Each name is on the list, written to disk, before its download leaves the
// legacy folder, so a start cut short anywhere never finds a moved download
// that pruning would take for an orphan. A name the list cannot hold exactly
// (not UTF-8) could not protect its file, so that download stays where it is.
void LegacyMedia::migrateLegacyDownloads()
{
    const QString source = LibraryLocation::legacyDownloadsDirectory();
    if (!QFileInfo(source).isDir())
        return;
    // Every entry's name but "." and "..", sorted; nothing when the folder cannot be read.
    const QStringList entries = OpenFolder::names(source);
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
