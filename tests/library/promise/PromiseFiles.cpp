/*
 * Writes, reads, links, moves and lists files for the harness through POSIX calls on raw path
 * bytes. write() and link() first make the folders above the path; the changing functions throw
 * when the system refuses, while read() and exists() report it in their result. tree() gathers a
 * folder into a map that two states of the disk can be compared by.
 */
#include "PromiseFiles.h"

#include "support/FileContents.h"

#include <QProcess>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace {

void makeFolders(const QByteArray& path)
{
    // The search starts at 1 to skip the leading slash, and the last part is left alone: "/a/b/c"
    // makes "/a" and "/a/b". Results of mkdir are ignored because the folder usually exists; a
    // real failure shows when the caller opens or links the path.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
}

void walk(const QByteArray& folder, const QByteArray& prefix, QMap<QByteArray, QByteArray>& entries)
{
    // A folder that cannot be opened adds nothing below it; its own "/" entry, made by the caller,
    // remains.
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        const QByteArray relative = prefix.isEmpty() ? name : prefix + '/' + name;
        // lstat looks at the link itself, so a link to a folder is recorded and not entered, and
        // the walk cannot circle through it.
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            // readlink writes no terminating zero, so the length it returns bounds the target; a
            // failed call leaves just "->".
            char target[4096];
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            entries.insert(relative, "->" + QByteArray(target, length < 0 ? 0 : length));
        } else if (S_ISDIR(info.st_mode)) {
            entries.insert(relative, "/");
            walk(path, relative, entries);
        } else {
            entries.insert(relative, PromiseFiles::read(path).value_or("(unreadable)"));
        }
    }
    ::closedir(listing);
}

} // namespace

void PromiseFiles::write(const QByteArray& path, const QByteArray& content)
{
    makeFolders(path);
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    // One write call must take the whole content; anything less counts as failure. The file is
    // closed before the throw, so no descriptor is left open.
    const bool whole = ::write(file, content.constData(), std::size_t(content.size())) == content.size();
    ::close(file);
    if (!whole)
        throw std::runtime_error("short write to " + path.toStdString());
}

std::optional<QByteArray> PromiseFiles::read(const QByteArray& path)
{
    return readBytesAt(path);
}

bool PromiseFiles::exists(const QByteArray& path)
{
    // A link whose target is gone still exists here.
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

void PromiseFiles::link(const QByteArray& target, const QByteArray& path)
{
    makeFolders(path);
    if (::symlink(target.constData(), path.constData()) != 0)
        throw std::runtime_error("cannot link " + path.toStdString());
}

void PromiseFiles::rename(const QByteArray& from, const QByteArray& to)
{
    // Works within one file system only; moveFolder() is for crossing to another.
    if (::rename(from.constData(), to.constData()) != 0)
        throw std::runtime_error("cannot rename " + from.toStdString());
}

void PromiseFiles::moveFolder(const QByteArray& from, const QByteArray& to)
{
    // mv copies and deletes when the target is on another file system. If `to` is already a
    // folder, mv puts `from` inside it instead.
    if (QProcess::execute("mv", {QString::fromLocal8Bit(from), QString::fromLocal8Bit(to)}) != 0)
        throw std::runtime_error("cannot move " + from.toStdString());
}

QMap<QByteArray, QByteArray> PromiseFiles::tree(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> entries;
    walk(folder, {}, entries);
    return entries;
}
