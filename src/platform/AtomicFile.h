#pragma once

#include <QByteArray>
#include <QString>

namespace AtomicFile {

/// Writes `bytes` to `path` so that the file on disk is always either the old
/// content or the new one. Returns false and fills `error` (when given) with a
/// user-facing description on failure; the old file then stays as it was.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace AtomicFile
