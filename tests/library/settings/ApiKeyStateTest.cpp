// What is known of the API keys, over the real Secret Service: a running
// keyring, one that answers but keeps nothing, and none at all.
#include "library/settings/ApiKeyState.h"

#include "BuildSettings.h"
#include "platform/desktop/SecretStore.h"
#include "support/KeyStoreCalls.h"
#include "support/SecretServiceSession.h"
#include "support/SilentPrompter.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Standing = ApiKeyState::Standing;
using Retry = ApiKeyState::Retry;
using Keyring = SecretServiceSession::Keyring;

const QString service = QString::fromUtf8(BuildSettings::applicationId);

class ApiKeyStateTest : public ::testing::Test
{
protected:
    explicit ApiKeyStateTest(Keyring kind = Keyring::login) : session(kind) {}
    void SetUp() override
    {
        if (!session.isRunning())
            GTEST_SKIP() << "no Secret Service could be started: " << session.failure().toStdString();
    }
    static void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([] { return SecretStore::pendingCalls() == 0; }, 60'000));
    }

    SecretServiceSession session;
    ApiKeyState keys;
};

struct HeldKeyCase {
    const char* name;
    std::optional<QByteArray> held; ///< what the keyring holds for the provider
    SecretReading::State read;
    Standing standing;
};

class ApiKeyStateHeldKeys : public ApiKeyStateTest, public ::testing::WithParamInterface<HeldKeyCase>
{
};

TEST_P(ApiKeyStateHeldKeys, ALoadRecordsWhatTheStoreHoldsAndHowTheKeyStands)
{
    const HeldKeyCase& c = GetParam();
    if (c.held)
        ASSERT_TRUE(session.storeInSessionCollection(service, "anthropic-api-key", *c.held));
    EXPECT_FALSE(keys.reading(SummaryProvider::claude)) << "nothing is known before the store said";
    EXPECT_FALSE(keys.isReachable());

    const SecretReading reading = waitForTask(keys.load(SummaryProvider::claude));

    EXPECT_EQ(reading.state(), c.read);
    EXPECT_EQ(keys.reading(SummaryProvider::claude), reading);
    EXPECT_EQ(keys.isReachable(), true);
    EXPECT_EQ(keys.standing(SummaryProvider::claude), c.standing);
    EXPECT_FALSE(keys.isPending());
    EXPECT_FALSE(keys.reading(SummaryProvider::openai)) << "only the provider asked for";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ApiKeyStateHeldKeys,
    ::testing::Values(HeldKeyCase{"None", std::nullopt, SecretReading::State::absent, Standing::usual},
                      HeldKeyCase{"Text", QByteArray("sk-ant"), SecretReading::State::readable, Standing::usual},
                      HeldKeyCase{"NotText", QByteArray("\xff\xfe\x80sk", 5), SecretReading::State::unreadable,
                                  Standing::unreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiKeyStateTest, AnOfferedKeyIsStoredOnceAndTheHeldKeyIsNotOfferedAgain)
{
    EXPECT_TRUE(waitForTask(keys.offer(SummaryProvider::claude, "sk-ant-new", Retry::notIfRefused)));
    EXPECT_EQ(session.secret(service, "anthropic-api-key"), QByteArray("sk-ant-new"));
    EXPECT_EQ(keys.reading(SummaryProvider::claude), SecretReading::readable("sk-ant-new"));
    EXPECT_EQ(keys.standing(SummaryProvider::claude), Standing::usual);

    const int calls = session.callsToSecretService();
    EXPECT_FALSE(waitForTask(keys.offer(SummaryProvider::claude, "sk-ant-new", Retry::evenIfRefused)));
    EXPECT_EQ(session.callsToSecretService(), calls) << "the key it holds is not written again";

    EXPECT_TRUE(waitForTask(keys.offer(SummaryProvider::claude, "sk-ant-other", Retry::notIfRefused)));
    EXPECT_EQ(session.secret(service, "anthropic-api-key"), QByteArray("sk-ant-other"));
}

TEST_F(ApiKeyStateTest, ARemovedKeyIsKnownAsAbsent)
{
    ASSERT_TRUE(storeKey("sk-ant", "anthropic-api-key"));
    waitForTask(keys.load(SummaryProvider::claude));
    waitForTask(keys.remove(SummaryProvider::claude));
    EXPECT_EQ(keys.reading(SummaryProvider::claude), SecretReading::absent());
    EXPECT_EQ(session.itemCount(service, "anthropic-api-key"), 0);
    EXPECT_FALSE(keys.isPending());
}

// A locked keyring asks to be unlocked: the call is under way as long as
// the prompt is open, and a dismissed prompt gives no key out.
TEST_F(ApiKeyStateTest, AKeyTheStoreDidNotGiveOutStandsAsNotGivenAfterACallThatWasPending)
{
    ASSERT_TRUE(storeKey("sk-ant-locked", "anthropic-api-key"));
    SilentPrompter prompter;
    ASSERT_TRUE(prompter.isServing());
    ASSERT_TRUE(session.lockDefaultCollection());

    QCoro::Task<SecretReading> load = keys.load(SummaryProvider::claude);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.promptsOpened() == 1; }, 60'000));
    EXPECT_TRUE(keys.isPending());
    prompter.dismiss();

    EXPECT_EQ(waitForTask(load), SecretReading::unanswered());
    EXPECT_FALSE(keys.isPending());
    EXPECT_EQ(keys.standing(SummaryProvider::claude), Standing::notGiven);
    EXPECT_EQ(keys.isReachable(), true);
}

// An object gone before the store answers records nothing, and the store's
// answer finds nothing freed.
TEST_F(ApiKeyStateTest, AnObjectGoneBeforeTheAnswerRecordsNothing)
{
    ASSERT_TRUE(storeKey("sk-ant-locked", "anthropic-api-key"));
    SilentPrompter prompter;
    ASSERT_TRUE(prompter.isServing());
    ASSERT_TRUE(session.lockDefaultCollection());
    auto gone = std::make_unique<ApiKeyState>();
    QCoro::Task<SecretReading> load = gone->load(SummaryProvider::claude);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.promptsOpened() == 1; }, 60'000));
    gone.reset();
    prompter.dismiss();
    EXPECT_EQ(waitForTask(load), SecretReading::unanswered());
    settle();
}

class ApiKeyStateRefusedTest : public ApiKeyStateTest
{
protected:
    ApiKeyStateRefusedTest() : ApiKeyStateTest(Keyring::none) {}
};

TEST_F(ApiKeyStateRefusedTest, ARefusedKeyIsOfferedAgainOnlyWhenAskedOrWhenAnotherKeyComes)
{
    EXPECT_TRUE(waitForTask(keys.offer(SummaryProvider::openai, "sk-refused", Retry::notIfRefused)));
    EXPECT_EQ(keys.standing(SummaryProvider::openai), Standing::refused);
    EXPECT_EQ(keys.standing(SummaryProvider::claude), Standing::usual) << "refused for its own provider only";
    EXPECT_EQ(keys.isReachable(), true);

    const int calls = session.callsToSecretService();
    EXPECT_FALSE(waitForTask(keys.offer(SummaryProvider::openai, "sk-refused", Retry::notIfRefused)));
    EXPECT_EQ(session.callsToSecretService(), calls);
    EXPECT_TRUE(waitForTask(keys.offer(SummaryProvider::openai, "sk-refused", Retry::evenIfRefused)));
    EXPECT_TRUE(waitForTask(keys.offer(SummaryProvider::openai, "sk-another", Retry::notIfRefused)));
    EXPECT_EQ(keys.standing(SummaryProvider::openai), Standing::refused);

    keys.forgetRefusal();
    EXPECT_EQ(keys.standing(SummaryProvider::openai), Standing::usual);
    EXPECT_EQ(session.secret(service, "openai-api-key"), std::nullopt);
}

class ApiKeyStateWithoutStoreTest : public ApiKeyStateTest
{
protected:
    ApiKeyStateWithoutStoreTest() : ApiKeyStateTest(Keyring::absent) {}
};

TEST_F(ApiKeyStateWithoutStoreTest, NoStoreAnswersSoNoKeyStandsAsKept)
{
    EXPECT_EQ(waitForTask(keys.load(SummaryProvider::claude)), SecretReading::unanswered());
    EXPECT_EQ(keys.isReachable(), false);
    EXPECT_EQ(keys.standing(SummaryProvider::claude), Standing::storeMissing);

    EXPECT_TRUE(waitForTask(keys.offer(SummaryProvider::claude, "sk-nowhere", Retry::evenIfRefused)));
    EXPECT_EQ(keys.standing(SummaryProvider::claude), Standing::storeMissing);
    EXPECT_EQ(keys.standing(SummaryProvider::gemini), Standing::storeMissing);
    EXPECT_FALSE(keys.isPending());
}

} // namespace
