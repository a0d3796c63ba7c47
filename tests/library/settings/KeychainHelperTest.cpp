#include "library/settings/KeychainHelper.h"

#include "BuildSettings.h"
#include "support/KeyStoreCalls.h"
#include "support/SecretServiceSession.h"
#include "support/SilentPrompter.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString service = QString::fromUtf8(BuildSettings::applicationId);

class KeychainHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!session.isRunning())
            GTEST_SKIP() << "no Secret Service could be started: " << session.failure().toStdString();
    }

    SecretServiceSession session;
};

TEST(KeychainHelperAccounts, EachRemoteProviderHasOneAndTheOthersNone)
{
    EXPECT_EQ(KeychainHelper::account(SummaryProvider::openrouter), "openrouter-api-key");
    EXPECT_EQ(KeychainHelper::account(SummaryProvider::claude), "anthropic-api-key");
    EXPECT_EQ(KeychainHelper::account(SummaryProvider::openai), "openai-api-key");
    EXPECT_EQ(KeychainHelper::account(SummaryProvider::gemini), "gemini-api-key");
    EXPECT_FALSE(KeychainHelper::account(SummaryProvider::builtin));
    EXPECT_FALSE(KeychainHelper::account(SummaryProvider::local));
}

TEST_F(KeychainHelperTest, SavesReadsReplacesAndDeletesOneItemPerAccount)
{
    EXPECT_FALSE(readKey("anthropic-api-key"));

    storeKey("sk-ant-first", "anthropic-api-key");
    EXPECT_EQ(readKey("anthropic-api-key"), "sk-ant-first");
    EXPECT_EQ(session.secret(service, "anthropic-api-key"), QByteArray("sk-ant-first"));

    storeKey("sk-ant-second", "anthropic-api-key");
    EXPECT_EQ(readKey("anthropic-api-key"), "sk-ant-second");
    EXPECT_EQ(session.itemCount(service, "anthropic-api-key"), 1);

    removeKey("anthropic-api-key");
    EXPECT_FALSE(readKey("anthropic-api-key"));
    EXPECT_EQ(session.itemCount(service, "anthropic-api-key"), 0);
    removeKey("anthropic-api-key"); // nothing left: does nothing
    removeKey("never-saved");
    EXPECT_EQ(session.itemCount(service, "anthropic-api-key"), 0);
}

// A keyring manager lists items by their labels: each names the application
// and the provider, while the account stays the one the key is found by.
TEST_F(KeychainHelperTest, EachItemIsLabelledWithTheApplicationAndTheProvider)
{
    const struct {
        const char* account;
        const char* label;
    } cases[] = {{"anthropic-api-key", "Skimwell: Anthropic API key"},
                 {"openai-api-key", "Skimwell: OpenAI API key"},
                 {"gemini-api-key", "Skimwell: Gemini API key"},
                 {"openrouter-api-key", "Skimwell: OpenRouter API key"}};
    for (const auto& c : cases) {
        storeKey("sk-test", c.account);
        EXPECT_EQ(session.label(service, c.account).value_or(QString()).toStdString(), c.label) << c.account;
        EXPECT_EQ(readKey(c.account), "sk-test") << c.account;
        EXPECT_EQ(session.itemCount(service, c.account), 1) << c.account;
    }
}

TEST_F(KeychainHelperTest, StoresTheKeysTextAsUtf8)
{
    storeKey("clé-🔑", "openai-api-key");
    EXPECT_EQ(session.secret(service, "openai-api-key"), QString("clé-🔑").toUtf8());
    EXPECT_EQ(readKey("openai-api-key"), "clé-🔑");
}

TEST_F(KeychainHelperTest, AnEmptyKeyReadsAsEmptyText)
{
    storeKey("", "gemini-api-key");
    const std::optional<QString> key = readKey("gemini-api-key");
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isEmpty());
}

TEST_F(KeychainHelperTest, AccountsAreIndependent)
{
    storeKey("sk-openai", "openai-api-key");
    storeKey("AIza-gemini", "gemini-api-key");
    removeKey("openai-api-key");
    EXPECT_FALSE(readKey("openai-api-key"));
    EXPECT_EQ(readKey("gemini-api-key"), "AIza-gemini");
}

TEST_F(KeychainHelperTest, ItemsOfOtherServicesAreNotRead)
{
    ASSERT_TRUE(session.storeInSessionCollection("another.application", "openai-api-key", "sk-other"));
    EXPECT_FALSE(readKey("openai-api-key"));
}

TEST_F(KeychainHelperTest, ApiKeysAreReadUnderTheProvidersAccount)
{
    storeKey("sk-ant-key", "anthropic-api-key");
    EXPECT_EQ(storedApiKey(SummaryProvider::claude), "sk-ant-key");
    EXPECT_FALSE(storedApiKey(SummaryProvider::openai));
}

TEST_F(KeychainHelperTest, ProvidersWithoutAnAccountNeverReachTheKeyStore)
{
    // Items that a careless lookup by provider name could find.
    for (const char* account : {"builtin", "local", ""})
        ASSERT_TRUE(session.storeInSessionCollection(service, account, "not a key"));

    const int before = session.callsToSecretService();
    EXPECT_FALSE(storedApiKey(SummaryProvider::builtin));
    EXPECT_FALSE(storedApiKey(SummaryProvider::local));
    EXPECT_EQ(session.callsToSecretService(), before);

    // The count does see the calls of a provider that has an account.
    storedApiKey(SummaryProvider::gemini);
    EXPECT_GT(session.callsToSecretService(), before);
}

TEST_F(KeychainHelperTest, AReadWaitingOnAnUnlockPromptLeavesTheEventLoopRunning)
{
    storeKey("sk-ant-locked", "anthropic-api-key");
    SilentPrompter prompter;
    ASSERT_TRUE(prompter.isServing());
    ASSERT_TRUE(session.lockDefaultCollection());

    QCoro::Task<std::optional<QString>> reading = KeychainHelper::apiKey(SummaryProvider::claude);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.promptsOpened() == 1; }, 60'000))
        << "the keyring asks to be unlocked";
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 60'000)) << "the event loop turns meanwhile";
    EXPECT_FALSE(reading.isReady());

    prompter.dismiss();
    EXPECT_EQ(waitForTask(reading), std::nullopt) << "a cancelled unlock reads as no key";
}

// Every file below `folder`, with its size and modification time.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(info.filePath() + ' ' + QString::number(info.size()) + ' '
                       + QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    entries.sort();
    return entries;
}

class ScopedEnvironment
{
public:
    void set(const char* name, const QByteArray& value)
    {
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

TEST(KeychainHelperWithoutSecretService, ReadsNoKeyAndWritesNothingAnywhere)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + scratch.filePath("no-bus")));
    // Were libsecret's file backend ever chosen, it would write here.
    environment.set("SECRET_BACKEND", "file");
    environment.set("SECRET_FILE_TEST_PATH", QFile::encodeName(scratch.filePath("keyring-file")));
    environment.set("SECRET_FILE_TEST_PASSWORD", "password");

    const QString home = qEnvironmentVariable("SKIMWELL_TEST_HOME");
    const QStringList homeBefore = snapshot(home);
    const QStringList scratchBefore = snapshot(scratch.path());

    storeKey("sk-ant-key", "anthropic-api-key");
    EXPECT_FALSE(readKey("anthropic-api-key"));
    EXPECT_FALSE(storedApiKey(SummaryProvider::claude));
    removeKey("anthropic-api-key");

    EXPECT_EQ(snapshot(home), homeBefore);
    EXPECT_EQ(snapshot(scratch.path()), scratchBefore);
}

} // namespace
