// The API key field: a password field over the real Secret Service, committed
// on Return, on focus loss, on a provider change and when the window closes.
#include "SettingsTestFixture.h"

#include "platform/desktop/SettingsStore.h"
#include "support/KeyStoreCalls.h"
#include "support/SilentPrompter.h"
#include "support/TestCaseName.h"
#include "views/settings/SettingsNote.h"
#include "views/widgets/ViewPalette.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>

namespace {

class ApiKeyCommitTest : public SettingsTestFixture
{
protected:
    explicit ApiKeyCommitTest(SecretServiceSession::Keyring kind = SecretServiceSession::Keyring::login)
        : SettingsTestFixture(kind)
    {
    }
    void SetUp() override
    {
        SettingsTestFixture::SetUp();
        if (!keyring.isRunning())
            GTEST_SKIP() << "no Secret Service could be started: " << keyring.failure().toStdString();
    }
    SummarizationSettingsView& paneFor(SummaryProvider provider)
    {
        settings.setSummaryProvider(provider);
        shownWindow();
        settleKeyStore();
        return summarization();
    }
    /// Types `text` into the focused key field.
    void typeKey(const QString& text)
    {
        QLineEdit& field = summarization().apiKeyField();
        field.setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }, 60'000));
        field.selectAll();
        QTest::keyClicks(&field, text);
    }
    std::optional<QByteArray> storedSecret(const char* account) const
    {
        return keyring.secret(applicationId(), account);
    }
};

enum class Moment { returnKey, focusLoss, providerChange, windowClose, tabSwitch };

struct MomentCase {
    const char* name;
    Moment moment;
};

class CommitMoments : public ApiKeyCommitTest, public ::testing::WithParamInterface<MomentCase>
{
protected:
    void commitBy(Moment moment)
    {
        SummarizationSettingsView& pane = summarization();
        switch (moment) {
        case Moment::returnKey:
            QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
            break;
        case Moment::focusLoss:
            pane.languagePicker().setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.apiKeyField().hasFocus(); }, 60'000));
            break;
        case Moment::providerChange:
            chooseData(pane.providerPicker(), "openai");
            break;
        case Moment::windowClose:
            window->close();
            break;
        case Moment::tabSwitch:
            window->tabBar().setCurrentIndex(SettingsView::transcription);
            break;
        }
        settleKeyStore();
    }
};

TEST_P(CommitMoments, StoreTheTrimmedKeyOfTheProviderItWasTypedFor)
{
    paneFor(SummaryProvider::claude);
    typeKey(" sk-ant-typed  ");
    EXPECT_EQ(storedSecret("anthropic-api-key"), std::nullopt) << "nothing is stored while typing";

    commitBy(GetParam().moment);

    EXPECT_EQ(storedSecret("anthropic-api-key"), QByteArray("sk-ant-typed"));
    EXPECT_EQ(keyring.itemCount(applicationId(), "anthropic-api-key"), 1);
    EXPECT_EQ(storedSecret("openai-api-key"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Moments, CommitMoments,
                         ::testing::Values(MomentCase{"Return", Moment::returnKey},
                                           MomentCase{"focus_loss", Moment::focusLoss},
                                           MomentCase{"provider_change", Moment::providerChange},
                                           MomentCase{"window_close", Moment::windowClose},
                                           MomentCase{"tab_switch", Moment::tabSwitch}),
                         [](const auto& info) { return testCaseName(info.param.name); });

// A key that another tool or an older build stored as bytes that are not text.
const QByteArray notText("\xff\xfe\x80sk-ant", 9);

TEST_P(CommitMoments, KeepAKeyThatIsNotTextWhenTheFieldWasNotEdited)
{
    ASSERT_TRUE(keyring.storeInSessionCollection(applicationId(), "anthropic-api-key", notText));
    SummarizationSettingsView& pane = paneFor(SummaryProvider::claude);
    EXPECT_EQ(pane.apiKeyField().text(), "");
    EXPECT_EQ(pane.apiKeyNote().text(), SummarizationSettingsView::keyUnreadableText());
    pane.apiKeyField().setFocus(); // in and out again, typing nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.apiKeyField().hasFocus(); }, 60'000));

    commitBy(GetParam().moment);

    EXPECT_EQ(storedSecret("anthropic-api-key"), notText) << "byte for byte";
    EXPECT_EQ(keyring.itemCount(applicationId(), "anthropic-api-key"), 1);
}

TEST_F(ApiKeyCommitTest, TypingOverAKeyThatIsNotTextReplacesIt)
{
    ASSERT_TRUE(keyring.storeInSessionCollection(applicationId(), "anthropic-api-key", notText));
    paneFor(SummaryProvider::claude);
    typeKey("sk-ant-new");
    window->close();
    settleKeyStore();
    EXPECT_EQ(storedSecret("anthropic-api-key"), QByteArray("sk-ant-new"));
    EXPECT_EQ(keyring.itemCount(applicationId(), "anthropic-api-key"), 1);
}

TEST_F(ApiKeyCommitTest, AKeyTheKeyringDidNotGiveOutStaysWhenThePaneCloses)
{
    storeKey("sk-ant-kept", "anthropic-api-key");
    SilentPrompter prompter;
    ASSERT_TRUE(prompter.isServing());
    ASSERT_TRUE(keyring.lockDefaultCollection());

    settings.setSummaryProvider(SummaryProvider::claude);
    shownWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.promptsOpened() == 1; }, 60'000))
        << "the keyring asks to be unlocked";
    prompter.dismiss();
    settleKeyStore();
    SummarizationSettingsView& pane = summarization();
    EXPECT_EQ(pane.apiKeyField().text(), "");
    EXPECT_EQ(pane.apiKeyNote().text(), SummarizationSettingsView::keyNotGivenText());

    // Unlocked meanwhile elsewhere (a login, another program): the key is
    // reachable again when the window closes.
    ASSERT_TRUE(keyring.unlockDefaultCollection());
    window->close();
    settleKeyStore();
    EXPECT_EQ(storedSecret("anthropic-api-key"), QByteArray("sk-ant-kept"));
}

TEST_F(ApiKeyCommitTest, CommittingTheStoredKeyAgainWritesNothing)
{
    storeKey("sk-ant-stored", "anthropic-api-key");
    SummarizationSettingsView& pane = paneFor(SummaryProvider::claude);
    EXPECT_EQ(pane.apiKeyField().text(), "sk-ant-stored");

    // What a bare read of the key costs; an unchanged commit may cost no more.
    int before = keyring.callsToSecretService();
    storedApiKey(SummaryProvider::claude);
    const int readCost = keyring.callsToSecretService() - before;

    before = keyring.callsToSecretService();
    QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
    settleKeyStore();
    EXPECT_LE(keyring.callsToSecretService() - before, readCost);

    // The same text with a trailing blank is the same key.
    pane.apiKeyField().setFocus();
    pane.apiKeyField().end(false);
    QTest::keyClicks(&pane.apiKeyField(), " ");
    before = keyring.callsToSecretService();
    QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
    settleKeyStore();
    EXPECT_LE(keyring.callsToSecretService() - before, readCost);
    EXPECT_EQ(storedSecret("anthropic-api-key"), QByteArray("sk-ant-stored"));
}

TEST_F(ApiKeyCommitTest, AnEmptiedFieldDeletesTheKeyWhenThePaneGoesAway)
{
    storeKey("sk-or-old", "openrouter-api-key");
    SummarizationSettingsView& pane = paneFor(SummaryProvider::openrouter);
    pane.apiKeyField().clear();
    window->tabBar().setCurrentIndex(SettingsView::storage);
    settleKeyStore();
    EXPECT_EQ(keyring.itemCount(applicationId(), "openrouter-api-key"), 0);
}

TEST_F(ApiKeyCommitTest, AKeyTypedForOneProviderIsStoredAsItsOwnWhenAnotherIsChosen)
{
    storeKey("AIza-gemini", "gemini-api-key");
    SummarizationSettingsView& pane = paneFor(SummaryProvider::openai);
    typeKey("sk-openai");
    chooseData(pane.providerPicker(), "gemini");
    settleKeyStore();

    EXPECT_EQ(storedSecret("openai-api-key"), QByteArray("sk-openai"));
    EXPECT_EQ(storedSecret("gemini-api-key"), QByteArray("AIza-gemini"));
    EXPECT_EQ(pane.apiKeyField().text(), "AIza-gemini");
    EXPECT_EQ(pane.apiKeyField().placeholderText(), keyPlaceholder(SummaryProvider::gemini));

    chooseData(pane.providerPicker(), "builtin");
    settleKeyStore();
    EXPECT_EQ(pane.apiKeyField().text(), "");
    EXPECT_EQ(storedSecret("gemini-api-key"), QByteArray("AIza-gemini"));
}

TEST_F(ApiKeyCommitTest, TheKeyIsNeverShownNorWrittenToTheSettingsFile)
{
    SummarizationSettingsView& pane = paneFor(SummaryProvider::claude);
    typeKey("sk-ant-secret-4711");
    EXPECT_EQ(pane.apiKeyField().echoMode(), QLineEdit::Password);
    EXPECT_NE(pane.apiKeyField().displayText(), "sk-ant-secret-4711");
    saveScreenshot(*window, "SummarizationSettingsView-key-typed");
    window->close();
    settleKeyStore();
    ASSERT_EQ(storedSecret("anthropic-api-key"), QByteArray("sk-ant-secret-4711"));

    SettingsStore::shared().sync();
    QFile file(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Skimwell/Skimwell.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_FALSE(file.readAll().contains("4711"));
}

TEST_F(ApiKeyCommitTest, DestroyingTheOpenWindowStillStoresTheTypedKey)
{
    paneFor(SummaryProvider::gemini);
    typeKey("AIza-last-moment");
    window.reset();
    settleKeyStore();
    EXPECT_EQ(storedSecret("gemini-api-key"), QByteArray("AIza-last-moment"));
}

TEST_F(ApiKeyCommitTest, ReopeningShowsTheTrimmedStoredKey)
{
    paneFor(SummaryProvider::claude);
    typeKey("  sk-ant-padded  ");
    window->close();
    window->present();
    settleKeyStore();
    EXPECT_EQ(summarization().apiKeyField().text(), "sk-ant-padded");
}

// --- When the key store cannot keep a key ---

/// Whether any file under `folder` holds `text`.
bool anyFileHolds(const QString& folder, const QByteArray& text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

/// A session bus with no Secret Service on it at all.
class ApiKeyWithoutKeyStoreTest : public ApiKeyCommitTest
{
protected:
    ApiKeyWithoutKeyStoreTest() : ApiKeyCommitTest(SecretServiceSession::Keyring::absent) {}
};

TEST_F(ApiKeyWithoutKeyStoreTest, TheNoteSaysNoKeyringRunsAndTheKeyIsNotKept)
{
    SummarizationSettingsView& pane = paneFor(SummaryProvider::claude);
    EXPECT_EQ(pane.apiKeyNote().text(), SummarizationSettingsView::keyStoreMissingText());
    EXPECT_EQ(pane.apiKeyNote().colour(), ViewPalette::redOn(&pane.apiKeyNote()));

    typeKey("sk-ant-nowhere-4711");
    QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
    settleKeyStore();
    EXPECT_EQ(pane.apiKeyNote().text(), SummarizationSettingsView::keyStoreMissingText());
    QApplication::processEvents(); // the window follows the new height
    saveScreenshot(*window, "SummarizationSettingsView-no-keyring");

    window->tabBar().setCurrentIndex(SettingsView::transcription);
    window->tabBar().setCurrentIndex(SettingsView::summarization);
    settleKeyStore();
    EXPECT_EQ(pane.apiKeyField().text(), "");
    EXPECT_FALSE(pane.apiKeyNote().text().contains("Stored"));
    EXPECT_EQ(pane.apiKeyNote().text(), SummarizationSettingsView::keyStoreMissingText());
    EXPECT_FALSE(storedApiKey(SummaryProvider::claude));

    SettingsStore::shared().sync();
    EXPECT_FALSE(anyFileHolds(qEnvironmentVariable("SKIMWELL_TEST_HOME"), "sk-ant-nowhere-4711"))
        << "the key fell back to a file";
}

/// A Secret Service without a keyring to store into: it answers, and refuses.
class ApiKeyRefusedTest : public ApiKeyCommitTest
{
protected:
    ApiKeyRefusedTest() : ApiKeyCommitTest(SecretServiceSession::Keyring::none) {}
};

TEST_F(ApiKeyRefusedTest, TheNoteSaysTheKeyWasNotKeptUntilAKeyIsStored)
{
    SummarizationSettingsView& pane = paneFor(SummaryProvider::openai);
    EXPECT_EQ(pane.apiKeyNote().text(), "Stored in your system keyring.") << "nothing was refused yet";

    typeKey("sk-refused");
    QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
    settleKeyStore();
    EXPECT_EQ(pane.apiKeyNote().text(), SummarizationSettingsView::keyRefusedText());
    EXPECT_EQ(pane.apiKeyNote().colour(), ViewPalette::redOn(&pane.apiKeyNote()));

    window->tabBar().setCurrentIndex(SettingsView::storage);
    window->tabBar().setCurrentIndex(SettingsView::summarization);
    settleKeyStore();
    EXPECT_EQ(pane.apiKeyField().text(), "");
    EXPECT_EQ(pane.apiKeyNote().text(), SummarizationSettingsView::keyRefusedText());

    // Emptying the field asks to keep nothing, so nothing is left unkept.
    pane.apiKeyField().clear();
    QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
    settleKeyStore();
    EXPECT_EQ(pane.apiKeyNote().text(), "Stored in your system keyring.");
}

/// A desktop whose keyring has no default collection yet: storing a key makes
/// the daemon ask for a new keyring's password, and the user takes their time.
class ApiKeyWhileKeyringAsksTest : public ApiKeyCommitTest
{
protected:
    ApiKeyWhileKeyringAsksTest() : ApiKeyCommitTest(SecretServiceSession::Keyring::none) {}
    void SetUp() override
    {
        ApiKeyCommitTest::SetUp();
        if (IsSkipped())
            return;
        prompter = std::make_unique<SilentPrompter>();
        ASSERT_TRUE(prompter->isServing());
    }
    void TearDown() override
    {
        if (prompter)
            prompter->dismiss();
        settleKeyStore();
        ApiKeyCommitTest::TearDown();
        prompter.reset();
    }
    void waitForPrompt(int count)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return prompter->promptsOpened() == count; }, 60'000))
            << "prompts opened: " << prompter->promptsOpened();
    }
    /// A timer fires and the window paints again: the event loop is not held.
    void expectTheWindowAnswers()
    {
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 60'000));

        PaintCounter paints;
        summarization().installEventFilter(&paints);
        summarization().update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 60'000));
        summarization().removeEventFilter(&paints);
    }
    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    };

    std::unique_ptr<SilentPrompter> prompter;
};

TEST_F(ApiKeyWhileKeyringAsksTest, TheWindowKeepsRunningWhileThePromptIsOpen)
{
    SummarizationSettingsView& pane = paneFor(SummaryProvider::openai);
    typeKey("sk-prompted");
    QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
    waitForPrompt(1);

    expectTheWindowAnswers();
    EXPECT_TRUE(pane.isTalkingToKeyStore());
    // Still usable: another tab opens and the summarization pane comes back.
    window->tabBar().setCurrentIndex(SettingsView::transcription);
    window->tabBar().setCurrentIndex(SettingsView::summarization);
    EXPECT_EQ(prompter->promptsOpened(), 1) << "the key being stored is not offered twice";
    saveScreenshot(*window, "SummarizationSettingsView-keyring-asking");

    prompter->dismiss();
    settleKeyStore();
    EXPECT_EQ(pane.apiKeyNote().text(), SummarizationSettingsView::keyRefusedText());
    EXPECT_EQ(storedSecret("openai-api-key"), std::nullopt);
}

TEST_F(ApiKeyWhileKeyringAsksTest, ACancelledPromptIsNotAskedAgainUntilTheKeyIsCommittedAgain)
{
    SummarizationSettingsView& pane = paneFor(SummaryProvider::openai);
    typeKey("sk-cancelled");
    QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
    waitForPrompt(1);
    prompter->dismiss();
    settleKeyStore();

    // Focus goes back and forth and the window loses and regains activation:
    // a store would be waiting on a new prompt now.
    pane.apiKeyField().setFocus();
    pane.languagePicker().setFocus();
    pane.apiKeyField().setFocus();
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(window.get());
    pane.languagePicker().setFocus();
    QApplication::processEvents();
    EXPECT_EQ(SecretStore::pendingCalls(), 0) << "a later focus change asked the keyring again";
    // Nor does the pane going away and coming back.
    window->tabBar().setCurrentIndex(SettingsView::storage);
    window->tabBar().setCurrentIndex(SettingsView::summarization);
    settleKeyStore();
    EXPECT_EQ(prompter->promptsOpened(), 1);

    // Committing a key again asks again.
    typeKey("sk-cancelled");
    QTest::keyClick(&pane.apiKeyField(), Qt::Key_Return);
    waitForPrompt(2);
}

} // namespace
