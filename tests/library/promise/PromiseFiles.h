#pragma once

#include <QByteArray>
#include <QMap>

#include <optional>

/// Files by the bytes of their paths, so that names that are not UTF-8, or
/// are decomposed, stay exactly what they are.
namespace PromiseFiles {

void write(const QByteArray& path, const QByteArray& content);
std::optional<QByteArray> read(const QByteArray& path);
bool exists(const QByteArray& path);
void link(const QByteArray& target, const QByteArray& path);
void rename(const QByteArray& from, const QByteArray& to);
/// Moves a folder, onto another file system too.
void moveFolder(const QByteArray& from, const QByteArray& to);
/// Every entry below `folder`, not following links: a file's content, a
/// link's target after "->", a folder as "/".
QMap<QByteArray, QByteArray> tree(const QByteArray& folder);

} // namespace PromiseFiles
