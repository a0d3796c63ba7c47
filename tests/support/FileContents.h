#pragma once

// Whole-file reads and writes for test fixtures.
//
//   writeFile(folder.filePath("a/b/config.json"), "{}");   // creates a/b
//   EXPECT_EQ(readFile(path), "{}");                        // "(missing)" when unreadable
//   EXPECT_EQ(readBytesAt("Media/caf\xe9.m4a"), "audio");   // a path by its bytes, none when unreadable

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// By the path's bytes, so a name that is not UTF-8 is read as it is on disk.
inline std::optional<QByteArray> readBytesAt(const QByteArray& path)
{
    const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    QByteArray content;
    char buffer[8192];
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    ::close(file);
    return content;
}
