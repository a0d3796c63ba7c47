#pragma once

#include <QString>

/// The move of an older model cache into the on-device model folder. The
/// older layout keeps one folder "models--<org>--<name>" per model, each with
/// "snapshots/<revision>/<files>", where the files are often links to the real
/// files elsewhere in that folder. Each such folder becomes "<org>_<name>"
/// inside the destination, holding the real files, and is then removed.
namespace HubCacheMigration {

/// Moves every old-layout folder of `source` into `destination`. Never fails:
/// a step that fails is skipped. A file already present at its target is not
/// replaced. Links are resolved only to files inside the old folder itself,
/// and an old folder that is itself a link is left alone, so nothing outside
/// the cache is moved or removed. Runs off the main thread.
void migrate(const QString& source, const QString& destination);

} // namespace HubCacheMigration
