/*
 * Gives a store test a temporary folder of its own, plus helpers that plant and read files. The
 * settings and the legacy downloads directory lie outside that folder, so they are cleared by
 * hand; leftovers there would leak into the next test.
 */
#pragma once

#include "library/folder/LibraryLocation.h"
#include "library/folder/LibraryStore.h"
#include "platform/desktop/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A store over a folder of its own, with the settings (where the legacy
// downloads' names live) and the legacy downloads folder emptied around each test.
class StoreFilesFixture : public ::testing::Test
{
protected:
    static constexpr auto category = "Skimwell.LibraryStore";

    void SetUp() override { SettingsStore::shared().clear(); }
    void TearDown() override
    {
        SettingsStore::shared().clear();
        QDir(LibraryLocation::legacyDownloadsDirectory()).removeRecursively();
    }

    QTemporaryDir folder;
    QString root() const { return folder.filePath("Lib"); }
    // Its initializer reads the path of folder, so folder has to be declared first: members are
    // built in declaration order.
    LibraryStore store{QUrl::fromLocalFile(folder.filePath("Lib"))};

    static void touch(const QString& path, const QByteArray& content = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray read(const QString& path)
    {
        // A file that can't be opened reads as empty bytes, so here a missing file looks like an
        // empty one.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList legacyNames() const { return SettingsStore::shared().value("legacyMediaFilenames").toStringList(); }
    static QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
};
