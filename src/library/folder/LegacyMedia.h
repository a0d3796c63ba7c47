#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

class FolderPaths;

/// The downloads that older versions kept outside the library folder: their
/// move into "Media", and the list of their names in the settings store
/// ("legacyMediaFilenames"), which keeps them from pruning until they are
/// reclaimed. Main thread.
class LegacyMedia
{
public:
    static constexpr auto legacyMediaFilenamesKey = "legacyMediaFilenames";

    explicit LegacyMedia(const FolderPaths& paths);

    /// The names on the list; none when it is not a list of texts.
    QStringList storedLegacyNames() const;
    /// The files in "Media" that the list names and that are downloaded audio.
    QList<QUrl> legacyMediaFiles() const;
    /// Keeps on the list only `names`, those still in "Media".
    void keepNames(const QStringList& names);
    /// Forgets the list: its downloads are no longer told apart.
    void forgetNames();
    /// Moves the files of the old downloads folder into "Media".
    void migrateLegacyDownloads();

private:
    QString mediaPath() const;

    const FolderPaths& m_paths;
};
