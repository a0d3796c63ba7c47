#pragma once

#include <QString>
#include <QUrl>

class SettingsStore;

/// Where the application keeps its files outside the library folder, and the
/// remembered location of the library folder itself ("libraryRootBookmark"
/// and "libraryRootPath" in the settings store; both absent means the default
/// folder) in the settings store it is given. Stateless; the folder accessors
/// may be called from any thread.
namespace LibraryLocation {

inline constexpr auto rootBookmarkKey = "libraryRootBookmark";
inline constexpr auto rootPathKey = "libraryRootPath";

/// The outcome of resolving the remembered library folder.
struct Resolved {
    enum class Kind { available, unavailable };
    Kind kind = Kind::available;
    QUrl url;             // available: the folder to open
    QString lastKnownPath; // unavailable: the remembered path, or "(unknown)"

    static Resolved available(const QUrl& url) { return {Kind::available, url, {}}; }
    static Resolved unavailable(const QString& path) { return {Kind::unavailable, {}, path}; }
    bool isAvailable() const { return kind == Kind::available; }
};

/// The data folder's "Skimwell" (for example ~/.local/share/Skimwell).
QString supportDirectory();
/// The data folder's "Skimwell/Library"; not created here.
QUrl defaultRootURL();
/// Whether `folder` is that one, its path cleaned of dot segments and
/// repeated slashes (links are not resolved).
bool isDefaultRoot(const QUrl& folder);
/// "Skimwell/Models": speech models.
QUrl modelsDirectory();
/// "Skimwell/Models/MLX": on-device language models.
QUrl mlxModelsDirectory();
/// "Skimwell/bin": the downloader executable.
QUrl binDirectory();
/// "Skimwell/Downloads": where older versions kept downloaded audio.
QString legacyDownloadsDirectory();

/// The library folder to open at start. Never fails: a memory that no longer
/// leads to a folder gives `unavailable`; a stale or missing bookmark is
/// rewritten when the folder is found.
Resolved resolve(SettingsStore& settings);

/// Remembers `folder` as the library folder, on disk before it returns; the
/// default folder is remembered by removing both keys. False when the
/// settings could not be written (the memory of this run holds it still).
bool rememberRoot(SettingsStore& settings, const QUrl& folder);

/// Bytes of every file below `folder`, hidden files included; 0 when it
/// cannot be read. Symbolic links are not followed.
qint64 folderSize(const QUrl& folder);
/// Bytes of one file; 0 when it cannot be read.
qint64 fileSize(const QUrl& file);

} // namespace LibraryLocation
