#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/// Where things lie in one library folder: the folder itself, its "Media"
/// folder of downloaded audio, and the files that stored relative paths name.
/// Fixed once made; any thread.
class FolderPaths
{
public:
    static constexpr auto mediaFolderName = "Media";

    explicit FolderPaths(const QUrl& rootURL);

    QUrl rootURL() const { return m_rootURL; }
    QUrl mediaURL() const;
    /// The folder as a cleaned path.
    QString rootPath() const { return m_rootPath; }
    QString mediaPath() const;
    /// A file URL as a path with its dot segments removed.
    static QString standardizedPath(const QUrl& url);

    /// The location of `url` relative to the library folder ("Media/a.m4a"),
    /// or nothing when it lies outside the folder or is the folder itself.
    /// Paths are compared after removing dot segments; links are not resolved.
    std::optional<QString> relativePath(const QUrl& url) const;
    /// The file that a stored relative path names; nothing for an absolute
    /// path or one that climbs out of the folder.
    std::optional<QUrl> audioURL(const QString& relativePath) const;

    /// Whether `url` names a downloaded audio file: a regular file directly in
    /// "Media", reached through no symbolic link. Anything else a stored path
    /// may name (a folder, the manifest, another item's file) is no audio.
    bool isDownloadedAudio(const QUrl& url) const;
    /// The part of that check that looks at the path alone: a name directly in "Media".
    bool isInMediaFolder(const QUrl& url) const;

private:
    QUrl m_rootURL;
    QString m_rootPath; // m_rootURL as a cleaned path
};
