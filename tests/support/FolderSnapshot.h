#pragma once

// Every entry below a folder with its content, so that a whole tree can be
// compared at once:
//
//   const auto before = folderSnapshot(root);
//   ...                                   // something that must change nothing
//   EXPECT_EQ(folderSnapshot(root), before);

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

/// Each entry's path relative to `folder`, with its bytes, "<folder>" for a
/// folder or "-> target" for a link.
inline QMap<QString, QByteArray> folderSnapshot(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            entries[relative] = "-> " + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            entries[relative] = "<folder>";
        } else {
            QFile file(info.filePath());
            entries[relative] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
    }
    return entries;
}
