#include "library/AppSettings.h"
#include "library/KeychainHelper.h"

#include "BuildSettings.h"
#include "platform/SettingsStore.h"
#include "support/SecretServiceSession.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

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
    AppSettings settings{SettingsStore::shared()};
};

TEST_F(KeychainHelperTest, SavesReadsReplacesAndDeletesOneItemPerAccount)
{
    EXPECT_FALSE(KeychainHelper::read("anthropic-api-key"));

    KeychainHelper::save("sk-ant-first", "anthropic-api-key");
    EXPECT_EQ(KeychainHelper::read("anthropic-api-key"), "sk-ant-first");
    EXPECT_EQ(session.secret(service, "anthropic-api-key"), QByteArray("sk-ant-first"));

    KeychainHelper::save("sk-ant-second", "anthropic-api-key");
    EXPECT_EQ(KeychainHelper::read("anthropic-api-key"), "sk-ant-second");
    EXPECT_EQ(session.itemCount(service, "anthropic-api-key"), 1);

    KeychainHelper::remove("anthropic-api-key");
    EXPECT_FALSE(KeychainHelper::read("anthropic-api-key"));
    EXPECT_EQ(session.itemCount(service, "anthropic-api-key"), 0);
    KeychainHelper::remove("anthropic-api-key"); // nothing left: does nothing
    KeychainHelper::remove("never-saved");
    EXPECT_EQ(session.itemCount(service, "anthropic-api-key"), 0);
}

TEST_F(KeychainHelperTest, StoresTheKeysTextAsUtf8)
{
    KeychainHelper::save("clé-🔑", "openai-api-key");
    EXPECT_EQ(session.secret(service, "openai-api-key"), QString("clé-🔑").toUtf8());
    EXPECT_EQ(KeychainHelper::read("openai-api-key"), "clé-🔑");
}

TEST_F(KeychainHelperTest, AnEmptyKeyReadsAsEmptyText)
{
    KeychainHelper::save("", "gemini-api-key");
    const std::optional<QString> key = KeychainHelper::read("gemini-api-key");
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isEmpty());
}

TEST_F(KeychainHelperTest, AccountsAreIndependent)
{
    KeychainHelper::save("sk-openai", "openai-api-key");
    KeychainHelper::save("AIza-gemini", "gemini-api-key");
    KeychainHelper::remove("openai-api-key");
    EXPECT_FALSE(KeychainHelper::read("openai-api-key"));
    EXPECT_EQ(KeychainHelper::read("gemini-api-key"), "AIza-gemini");
}

TEST_F(KeychainHelperTest, ItemsOfOtherServicesAreNotRead)
{
    ASSERT_TRUE(session.storeInSessionCollection("another.application", "openai-api-key", "sk-other"));
    EXPECT_FALSE(KeychainHelper::read("openai-api-key"));
}

TEST_F(KeychainHelperTest, ApiKeysAreReadUnderTheProvidersAccount)
{
    KeychainHelper::save("sk-ant-key", "anthropic-api-key");
    EXPECT_EQ(settings.apiKey(SummaryProvider::claude), "sk-ant-key");
    EXPECT_FALSE(settings.apiKey(SummaryProvider::openai));
}

TEST_F(KeychainHelperTest, ProvidersWithoutAnAccountNeverReachTheKeyStore)
{
    // Items that a careless lookup by provider name could find.
    for (const char* account : {"builtin", "local", ""})
        ASSERT_TRUE(session.storeInSessionCollection(service, account, "not a key"));

    const int before = session.callsToSecretService();
    EXPECT_FALSE(settings.apiKey(SummaryProvider::builtin));
    EXPECT_FALSE(settings.apiKey(SummaryProvider::local));
    EXPECT_EQ(session.callsToSecretService(), before);

    // The count does see the calls of a provider that has an account.
    settings.apiKey(SummaryProvider::gemini);
    EXPECT_GT(session.callsToSecretService(), before);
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

    KeychainHelper::save("sk-ant-key", "anthropic-api-key");
    EXPECT_FALSE(KeychainHelper::read("anthropic-api-key"));
    const AppSettings settings(SettingsStore::shared());
    EXPECT_FALSE(settings.apiKey(SummaryProvider::claude));
    KeychainHelper::remove("anthropic-api-key");

    EXPECT_EQ(snapshot(home), homeBefore);
    EXPECT_EQ(snapshot(scratch.path()), scratchBefore);
}

} // namespace
