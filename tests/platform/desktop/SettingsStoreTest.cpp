/*
 * Checks that settings written through one store come back with their types through another store
 * on the same file, that real changes are announced, and that the shared store saves under
 * XDG_CONFIG_HOME. The fixture gives each test its own temporary folder, so stores in different
 * tests never meet. The shared store is the exception: it lives outside that folder, and its test
 * has to empty it again.
 */
#include "platform/desktop/SettingsStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path() const { return folder.filePath("settings.json"); }
};

TEST_F(SettingsStoreTest, ValuesKeepTheirTypesAcrossStores)
{
    {
        // The inner scope destroys this store before the second one opens, so the values read
        // below must come from the file.
        SettingsStore store(path());
        store.setValue("flag", true);
        store.setValue("count", 42);
        store.setValue("scale", 1.25);
        store.setValue("text", QString("true"));
        // The length is given because the data starts with a zero byte; without it the array would
        // end there and be empty.
        store.setValue("bytes", QByteArray("\x00\x01zz", 4));
        store.setValue("names", QStringList{"a", "b"});
        store.sync();
    }
    SettingsStore reread(path());
    EXPECT_EQ(reread.value("flag").typeId(), QMetaType::Bool);
    EXPECT_TRUE(reread.value("flag").toBool());
    EXPECT_EQ(reread.value("count").toLongLong(), 42);
    EXPECT_DOUBLE_EQ(reread.value("scale").toDouble(), 1.25);
    EXPECT_EQ(reread.value("text").typeId(), QMetaType::QString);
    EXPECT_EQ(reread.value("bytes").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(reread.value("bytes").toByteArray(), QByteArray("\x00\x01zz", 4));
    EXPECT_EQ(reread.value("names").toStringList(), (QStringList{"a", "b"}));
    EXPECT_FALSE(reread.value("missing").isValid());
}

TEST_F(SettingsStoreTest, AnnouncesChangedKeys)
{
    SettingsStore store(path());
    QSignalSpy spy(&store, &SettingsStore::valueChanged);
    store.setValue("a", 1);
    store.remove("a");
    store.remove("a"); // nothing to remove: no announcement
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "a");
    EXPECT_FALSE(store.contains("a"));
}

TEST_F(SettingsStoreTest, SharedStoreLivesInTheUsersConfigFolder)
{
    SettingsStore::shared().setValue("probe", 1);
    SettingsStore::shared().sync();
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Skimwell/Skimwell.json"));
    // The shared store outlives this test, so the probe is cleared rather than left for later
    // users.
    SettingsStore::shared().clear();
}

} // namespace
