#pragma once

// Whole-file reads and writes for test fixtures.
//
//   writeFile(folder.filePath("a/b/config.json"), "{}");   // creates a/b
//   EXPECT_EQ(readFile(path), "{}");                        // "(missing)" when unreadable

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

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
