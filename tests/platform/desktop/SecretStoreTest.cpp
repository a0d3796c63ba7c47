/*
 * Tests the desktop SecretStore, whose reads return a SecretReading that tells a readable text, an
 * absent item, an unreadable one and an unanswered request apart. Each test talks to a Secret
 * Service session of its own, and the states come about by planting items, locking the default
 * collection or starting a session without the service. The save and remove tests also count items
 * or read a second store, to see what was left behind.
 */
#include "platform/desktop/SecretStore.h"

#include "support/SecretServiceSession.h"
#include "support/SilentPrompter.h"
#include "support/WaitForTask.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString service = QStringLiteral("test.skimwell.SecretStore");

class SecretStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!session.isRunning())
            GTEST_SKIP() << "no Secret Service could be started: " << session.failure().toStdString();
    }

    SecretServiceSession session;
    SecretStore store{service};
};

TEST_F(SecretStoreTest, BytesThatAreNotUtf8ReadAsNoSecret)
{
    ASSERT_TRUE(session.storeInSessionCollection(service, "account", QByteArray("\xff\xfe\x80", 3)));
    const SecretReading reading = waitForTask(store.read("account"));
    // No text alone could also mean that nothing is stored, so the state is checked as well.
    EXPECT_FALSE(reading.text());
    EXPECT_EQ(reading.state(), SecretReading::State::unreadable) << "stored, so not absent";
}

TEST_F(SecretStoreTest, ReadsTellAStoredTextFromNoItem)
{
    ASSERT_TRUE(waitForTask(store.save("account", "kept")));
    // Compares whole readings, so the state has to match along with the text.
    EXPECT_EQ(waitForTask(store.read("account")), SecretReading::readable("kept"));
    EXPECT_EQ(waitForTask(store.read("never-saved")), SecretReading::absent());
}

TEST_F(SecretStoreTest, ALockedItemWhoseUnlockIsDismissedIsUnansweredNotAbsent)
{
    ASSERT_TRUE(waitForTask(store.save("account", "locked away")));
    // Has to be serving before the read starts, so that the unlock prompt finds something to open
    // it.
    SilentPrompter prompter;
    ASSERT_TRUE(prompter.isServing());
    ASSERT_TRUE(session.lockDefaultCollection());

    // The task is held rather than awaited, because the read cannot finish until the prompt is
    // dismissed below. Waiting for it here would block before dismiss is reached.
    QCoro::Task<SecretReading> reading = store.read("account");
    // Dismissing makes sense only once a prompt is open, so this waits up to 60 seconds for
    // exactly one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.promptsOpened() == 1; }, 60'000));
    prompter.dismiss();
    // A dismissed unlock says nothing about whether the secret exists. Reported as absent, it
    // could lead a caller to treat a stored secret as missing; the count below shows that it is
    // still there.
    EXPECT_EQ(waitForTask(reading), SecretReading::unanswered());
    EXPECT_EQ(session.itemCount(service, "account"), 1);
}

TEST(SecretStoreWithoutService, ReadsAreUnanswered)
{
    // Builds its own session because the fixture would start one with a service. The bus runs, but
    // nobody answers for secrets on it.
    SecretServiceSession session{SecretServiceSession::Keyring::absent};
    if (!session.isRunning())
        GTEST_SKIP() << "no private bus could be started: " << session.failure().toStdString();
    // The temporary store lives until the end of the full expression, so it outlasts the wait for
    // its task.
    EXPECT_EQ(waitForTask(SecretStore(service).read("account")), SecretReading::unanswered());
}

TEST_F(SecretStoreTest, SavingReplacesItemsOfOtherCollectionsOnceStored)
{
    // Planted in the session collection, so the save has to find and remove an item that it did
    // not write itself.
    ASSERT_TRUE(session.storeInSessionCollection(service, "account", "old"));
    ASSERT_TRUE(waitForTask(store.save("account", "new")));
    EXPECT_EQ(waitForTask(store.read("account")).text(), "new");
    EXPECT_EQ(session.itemCount(service, "account"), 1);
}

TEST_F(SecretStoreTest, RemovingLeavesOtherServicesAlone)
{
    SecretStore other(QStringLiteral("test.skimwell.Other"));
    ASSERT_TRUE(waitForTask(store.save("account", "mine")));
    ASSERT_TRUE(waitForTask(other.save("account", "theirs")));
    waitForTask(store.remove("account"));
    // Removal is matched by service as well as account: this store's item is gone while the
    // other's, under the same account name, still reads back.
    EXPECT_FALSE(waitForTask(store.read("account")).text());
    EXPECT_EQ(waitForTask(other.read("account")).text(), "theirs");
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

TEST_F(SecretStoreWithoutKeyringTest, AFailedSaveKeepsTheOldSecret)
{
    ASSERT_TRUE(session.storeInSessionCollection(service, "account", "old"));
    // The save reports failure through its result, and the reads after it show that the planted
    // item was neither replaced nor deleted.
    EXPECT_FALSE(waitForTask(store.save("account", "new")));
    EXPECT_EQ(waitForTask(store.read("account")).text(), "old");
    EXPECT_EQ(session.itemCount(service, "account"), 1);
}

} // namespace
