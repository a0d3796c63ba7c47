#pragma once

#include <QString>

namespace LibraryLocation {

/// The file an unfinished move leaves: written into the destination before
/// anything of the library and removed once the copy is whole and verified
/// (and last when a copy is undone), and written into the old folder before
/// its first original goes and removed with its manifest, last. A folder
/// holding it is the leftover of a move that was cut short: never a library
/// to adopt or open, and cleaned when the next move goes there.
inline constexpr char unfinishedCopyMarker[] = ".skimwell-unfinished-move";
/// Whether `folder` holds that file; unknown when the check failed otherwise
/// than with "no such entry".
enum class MoveMark { absent, present, unknown };
MoveMark moveMark(const QString& folder);
/// Whether `folder` may hold the leftover of a move that did not finish: also
/// when that cannot be told, so a move never adopts such a folder (nor cleans
/// it: only a mark that is there lets a move clean it).
bool holdsUnfinishedCopy(const QString& folder);

} // namespace LibraryLocation
