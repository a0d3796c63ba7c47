/*
 * Tests SecretStore against a Secret Service session started for each test. Some secrets are
 * planted straight into the session collection, past the store, to set up states that saving would
 * not produce. Reads give an optional text, saves a success flag, and counting the items shows
 * whether old copies remain. Tests are skipped where no service can be started.
 */
#include "platform/SecretStore.h"

#include "support/SecretServiceSession.h"
#include "support/WaitForTask.h"

#include <gtest/gtest.h>

namespace {

const QString service = QStringLiteral("test.skimwell.SecretStore");

class SecretStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also keeps the test body from running.
        if (!session.isRunning())
            GTEST_SKIP() << "no Secret Service could be started: " << session.failure().toStdString();
    }

    SecretServiceSession session;
    SecretStore store{service};
};

TEST_F(SecretStoreTest, BytesThatAreNotUtf8ReadAsNoSecret)
{
    // 0xff never occurs in UTF-8. The bytes go in through the session because save takes text.
    ASSERT_TRUE(session.storeInSessionCollection(service, "account", QByteArray("\xff\xfe\x80", 3)));
    EXPECT_FALSE(waitForTask(store.read("account")));
}

TEST_F(SecretStoreTest, SavingReplacesItemsOfOtherCollectionsOnceStored)
{
    ASSERT_TRUE(session.storeInSessionCollection(service, "account", "old"));
    ASSERT_TRUE(waitForTask(store.save("account", "new")));
    EXPECT_EQ(waitForTask(store.read("account")), "new");
    // A count of one shows that the planted item was removed; a save that merely added its own
    // would leave two.
    EXPECT_EQ(session.itemCount(service, "account"), 1);
}

TEST_F(SecretStoreTest, RemovingLeavesOtherServicesAlone)
{
    // Both stores use the same account name, so only the service name keeps their items apart.
    SecretStore other(QStringLiteral("test.skimwell.Other"));
    ASSERT_TRUE(waitForTask(store.save("account", "mine")));
    ASSERT_TRUE(waitForTask(other.save("account", "theirs")));
    waitForTask(store.remove("account"));
    EXPECT_FALSE(waitForTask(store.read("account")));
    EXPECT_EQ(waitForTask(other.read("account")), "theirs");
}

// A desktop whose user never set up a keyring: only the in-memory session
// collection exists, and nothing can be stored in the default one.
class SecretStoreWithoutKeyringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!session.isRunning())
            GTEST_SKIP() << "no Secret Service could be started: " << session.failure().toStdString();
    }

    SecretServiceSession session{SecretServiceSession::Keyring::none};
    SecretStore store{service};
};

// The old item may go only after the new one is stored. Deleting first would lose the secret here,
// where the save cannot succeed.
TEST_F(SecretStoreWithoutKeyringTest, AFailedSaveKeepsTheOldSecret)
{
    ASSERT_TRUE(session.storeInSessionCollection(service, "account", "old"));
    EXPECT_FALSE(waitForTask(store.save("account", "new")));
    EXPECT_EQ(waitForTask(store.read("account")), "old");
    EXPECT_EQ(session.itemCount(service, "account"), 1);
}

} // namespace
