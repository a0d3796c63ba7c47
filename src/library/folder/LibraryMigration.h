#pragma once

#include "library/folder/MigrationError.h"
#include "library/folder/MoveMark.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <stop_token>

// The copy-and-verify move of a library folder. Runs on any thread and
// touches no model state.
namespace LibraryLocation {

/// "library.json", the kept copies of refused manifests, "Media" and every
/// entry named like a UUID, in that order (a listing that fails adds none of the last).
QStringList migrationEntries(const QString& folder);

/// A whole, verified copy of a library whose originals are still in place.
struct VerifiedCopy {
    QString from;
    QString to;
    QStringList entries;
    QSet<QByteArray> listed; // every file and folder copied, by its path's bytes
};

/// Copies the library's entries from `from` into `to` and verifies every
/// copy. Names are handled as bytes, so a name that is not UTF-8 moves like
/// any other; files keep their modification times and empty folders come
/// along. A destination that already holds entries of a library is refused
/// before anything is copied (RelocationError), unless they are the leftover
/// of an unfinished copy, which is removed first; the copy creates every
/// entry itself, so no file of the user's there is replaced or removed. The
/// marker goes in first and "library.json" is copied last; once every copy
/// and folder is verified and on disk the old folder is marked too, and the
/// copy keeps its marker until it is remembered as the library
/// (removeOriginals), so neither folder a move cut short leaves is ever taken
/// for a library to adopt, whichever was remembered. A folder that cannot be
/// listed, or an entry that is neither a file, a folder nor a link, fails the
/// copy. A failure or cancellation (checked before each file) undoes the
/// copy, which leaves the destination as it was, and rethrows: FileError,
/// MigrationError or CancellationError. `progress` receives the copied
/// fraction after each file.
VerifiedCopy copyLibrary(const QString& from, const QString& to, const std::function<void(double)>& progress,
                         std::stop_token token);

/// Removes the originals of a verified copy, "library.json" last; call it
/// only once the copy's folder is remembered as the library. Only what was
/// copied is removed; anything else (a file that came into the old folder
/// meanwhile) stays there, and the entry holding it is logged as not
/// removed. A stop ends the removal between two files, leaving the rest.
void removeOriginals(const VerifiedCopy& copy, std::stop_token stop = {});

/// After a verified copy that is not to become the library (the move was
/// abandoned, or its place could not be remembered): the old folder stays the
/// library, unmarked, and the copy stays marked, a leftover the next move
/// there cleans.
void keepOriginals(const VerifiedCopy& copy);

/// The remembered folder is the library whatever a move cut short left in it
/// (a folder is remembered only while it is whole), so a marker there goes.
void clearMarkOfRemembered(const QString& folder);

/// copyLibrary, then removeOriginals.
void migrate(const QString& from, const QString& to, const std::function<void(double)>& progress,
             std::stop_token token);

} // namespace LibraryLocation
