// The summarization pane: rows per provider, its controls against the stored
// values, the model picker with "Custom…", and the prompt row.
#include "SettingsTestFixture.h"

#include "support/TestCaseName.h"
#include "views/settings/SettingsNote.h"
#include "views/settings/SummaryPromptEditorView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

namespace {

// Tests here store the settings a case needs, show the window through shownPane(), then drive the
// pane's widgets and compare both the widgets and the store.
class SummarizationSettingsViewTest : public SettingsTestFixture
{
protected:
    // Settings the pane should open with are written before this call. Changes made afterwards
    // test instead how an already shown pane reacts.
    SummarizationSettingsView& shownPane()
    {
        shownWindow();
        settleKeyStore();
        return summarization();
    }
    // Collects each entry's item data rather than its label, because the data is what the tests
    // compare with stored model names. The order is the picker's order, so a comparison also pins
    // which model comes first.
    QStringList modelOptions() const
    {
        QStringList options;
        QComboBox& picker = window->summarizationPane().modelPicker();
        for (int i = 0; i < picker.count(); ++i)
            options << picker.itemData(i).toString();
        return options;
    }
};

// One provider and the rows expected for it. keyNote is compared only when keyRow is true, so
// cases without a key row leave it empty.
struct ProviderRowsCase {
    const char* name;
    SummaryProvider provider;
    bool warningAndPrivacy, serverRows, keyRow, chunking;
    const char* keyNote;
};

// WithParamInterface adds just the parameter. The fixture already brings in testing::Test, and
// TestWithParam would bring in a second copy of it.
class ProviderRows : public SummarizationSettingsViewTest, public ::testing::WithParamInterface<ProviderRowsCase>
{
};

TEST_P(ProviderRows, ShowTheRowsOfTheProvider)
{
    const ProviderRowsCase& c = GetParam();
    settings.setSummaryProvider(c.provider);
    SummarizationSettingsView& pane = shownPane();
    // A row can be hidden through its container, which leaves the child's own isHidden() false, so
    // the direct parent is checked too. Ancestors further up are not looked at, and the widget
    // must have a parent.
    const auto shown = [&](QWidget& widget) { return !widget.isHidden() && !widget.parentWidget()->isHidden(); };

    EXPECT_EQ(selectedData(pane.providerPicker()), rawValue(c.provider));
    EXPECT_EQ(shown(pane.serverURLField()), c.serverRows);
    EXPECT_EQ(shown(pane.refreshModelsButton()), c.serverRows);
    EXPECT_EQ(shown(pane.apiKeyField()), c.keyRow);
    EXPECT_EQ(shown(pane.apiKeyNote()), c.keyRow);
    EXPECT_EQ(shown(pane.chunkingToggle()), c.chunking);
    // The language and prompt rows do not depend on the provider, so no flag in the case covers
    // them.
    EXPECT_TRUE(shown(pane.languagePicker()));
    EXPECT_TRUE(shown(pane.editPromptButton()));
    if (c.keyRow) {
        EXPECT_EQ(pane.apiKeyNote().text(), c.keyNote);
        EXPECT_EQ(pane.apiKeyField().echoMode(), QLineEdit::Password);
        EXPECT_EQ(pane.apiKeyField().placeholderText(), keyPlaceholder(c.provider));
    }
    // The warning, the privacy note and the rows between are counted by the elements shown.
    const int builtInOnly = c.warningAndPrivacy ? 2 : 0;
    const int local = c.serverRows ? 3 : 0;
    const int key = c.keyRow ? 2 : 0;
    const int chunking = c.chunking ? 2 : 0;
    // The model ID row adds an element only while the picker stands on "custom". No case stores a
    // model, so this is read from the pane instead of being fixed in the table.
    const int modelID = pane.modelSelection() == "custom" ? 1 : 0;
    // Provider, Model, Language and its note, Prompt and its note.
    EXPECT_EQ(pane.visibleElements().size(), 6 + builtInOnly + local + key + chunking + modelID);
    saveScreenshot(*window, QString("SummarizationSettingsView-") + c.name);
}

// The four flags are positional: warning and privacy, server rows, key row, chunking. Chunking is
// expected for builtin and local, the two cases without a key row.
INSTANTIATE_TEST_SUITE_P(
    Providers, ProviderRows,
    ::testing::Values(ProviderRowsCase{"builtin", SummaryProvider::builtin, true, false, false, true, ""},
                      ProviderRowsCase{"openrouter", SummaryProvider::openrouter, false, false, true, false,
                                       "Stored in your system keyring. Create a free key at openrouter.ai/keys — one "
                                       "key routes to models from many providers, including free ones."},
                      ProviderRowsCase{"claude", SummaryProvider::claude, false, false, true, false,
                                       "Stored in your system keyring."},
                      ProviderRowsCase{"openai", SummaryProvider::openai, false, false, true, false,
                                       "Stored in your system keyring."},
                      ProviderRowsCase{"gemini", SummaryProvider::gemini, false, false, true, false,
                                       "Stored in your system keyring."},
                      ProviderRowsCase{"local", SummaryProvider::local, false, true, false, true, ""}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(SummarizationSettingsViewTest, AProviderTheStoreDoesNotNameSelectsNothingAndShowsTheBuiltInRows)
{
    // Written to the store as a raw string because the typed setter takes a SummaryProvider and
    // cannot express an unknown name.
    SettingsStore::shared().setValue(AppSettings::Keys::summaryProvider, "anthropic");
    SummarizationSettingsView& pane = shownPane();
    // -1 is Qt's index for no selection. The picker stays blank while provider() still answers
    // builtin, and the rows follow provider().
    EXPECT_EQ(pane.providerPicker().currentIndex(), -1);
    EXPECT_EQ(pane.provider(), SummaryProvider::builtin);
    EXPECT_TRUE(pane.chunkingToggle().isVisible());
    EXPECT_FALSE(pane.apiKeyField().isVisible());
}

// stored is what the store holds before the pane is shown, with nullopt meaning the key is never
// written. shown is the selected entry's data, not its label.
struct LanguageCase {
    const char* name;
    std::optional<QString> stored;
    QString shown;
};

class LanguagePicker : public SummarizationSettingsViewTest, public ::testing::WithParamInterface<LanguageCase>
{
};

TEST_P(LanguagePicker, ShowsTheStoredLanguage)
{
    if (GetParam().stored)
        SettingsStore::shared().setValue(AppSettings::Keys::summaryLanguage, *GetParam().stored);
    EXPECT_EQ(selectedData(shownPane().languagePicker()), GetParam().shown);
}

// A missing key and a stored "auto" select the same entry. "english" matches no entry and does not
// fall back to "auto", so the match is case-sensitive.
INSTANTIATE_TEST_SUITE_P(Stored, LanguagePicker,
                         ::testing::Values(LanguageCase{"absent_is_same_as_transcript", std::nullopt, "auto"},
                                           LanguageCase{"auto", "auto", "auto"},
                                           LanguageCase{"French", "French", "French"},
                                           LanguageCase{"lower_case_selects_nothing", "english", "(none)"}),
                         [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(SummarizationSettingsViewTest, OffersSameAsTranscriptThenTheFortyLanguages)
{
    QComboBox& picker = shownPane().languagePicker();
    // 42 is "Same as transcript" at index 0, the divider at 1 and forty languages at 2 to 41.
    ASSERT_EQ(picker.count(), 42); // with the divider
    EXPECT_EQ(picker.itemText(0), "Same as transcript");
    EXPECT_EQ(picker.itemText(2), "Albanian");
    EXPECT_EQ(picker.itemText(41), "Welsh");

    chooseData(picker, "German");
    EXPECT_EQ(settings.summaryLanguage(), "German");
    choose(picker, 0);
    // Read straight from the store, to show that going back to the first entry writes "auto"
    // itself.
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::summaryLanguage).toString(), "auto");
}

TEST_F(SummarizationSettingsViewTest, TheChunkingToggleAndTheServerAddressWriteTheirKeys)
{
    // Local is the provider that shows both the chunking toggle and the server address.
    settings.setSummaryProvider(SummaryProvider::local);
    SummarizationSettingsView& pane = shownPane();
    EXPECT_TRUE(pane.chunkingToggle().isChecked());
    pane.chunkingToggle().click();
    EXPECT_FALSE(settings.chunkLongTranscripts());

    // Selecting everything makes the first typed character replace the text already there. No
    // Return or focus change follows, so the address has to be stored while it is typed.
    pane.serverURLField().selectAll();
    QTest::keyClicks(&pane.serverURLField(), "http://127.0.0.1:9/v1");
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::localServerURL).toString(), "http://127.0.0.1:9/v1");
    EXPECT_EQ(pane.serverURLField().placeholderText(), AppSettings::defaultLocalServerURL());
}

TEST_F(SummarizationSettingsViewTest, ShowingThePaneStoresTheProvidersShownModel)
{
    settings.setSummaryProvider(SummaryProvider::claude);
    SummarizationSettingsView& pane = shownPane();
    EXPECT_EQ(modelOptions(), (QStringList{"claude-opus-5", "claude-sonnet-5", "claude-haiku-4-5", "custom"}));
    EXPECT_EQ(pane.modelSelection(), "claude-opus-5");
    // No model was set beforehand, so this value comes from showing the pane, which stores the
    // catalogue's first entry.
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::claudeModel).toString(), "claude-opus-5");
    EXPECT_TRUE(pane.modelIDField().isHidden() || pane.modelIDField().parentWidget()->isHidden());
}

TEST_F(SummarizationSettingsViewTest, CustomShowsTheCurrentModelAndACatalogueChoiceHidesItAgain)
{
    settings.setSummaryProvider(SummaryProvider::claude);
    // Haiku is not the catalogue's first entry, so the field's text below must come from the
    // stored model and not from the default.
    settings.setModel(SummaryProvider::claude, "claude-haiku-4-5");
    SummarizationSettingsView& pane = shownPane();

    chooseData(pane.modelPicker(), "custom");
    EXPECT_TRUE(pane.modelIDField().isVisible());
    EXPECT_EQ(pane.modelIDField().text(), "claude-haiku-4-5");
    EXPECT_EQ(pane.modelIDField().placeholderText(), "claude-…");
    EXPECT_EQ(settings.model(SummaryProvider::claude), "claude-haiku-4-5") << "Custom… stores nothing";

    // Each edit is stored as typed, untrimmed.
    pane.modelIDField().clear();
    QTest::keyClicks(&pane.modelIDField(), " claude-next ");
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::claudeModel).toString(), " claude-next ");
    EXPECT_TRUE(pane.modelIDField().isVisible());

    // A catalogue choice replaces the typed ID in the same key, so " claude-next " is not kept.
    chooseData(pane.modelPicker(), "claude-sonnet-5");
    EXPECT_FALSE(pane.modelIDField().isVisible());
    EXPECT_EQ(settings.model(SummaryProvider::claude), "claude-sonnet-5");
}

TEST_F(SummarizationSettingsViewTest, AStoredModelOutsideTheCatalogueOpensOnCustom)
{
    settings.setSummaryProvider(SummaryProvider::openrouter);
    settings.setModel(SummaryProvider::openrouter, "meta/llama-4");
    SummarizationSettingsView& pane = shownPane();
    // The stored ID is no entry of the picker, so the pane selects "custom" and puts the ID in the
    // field instead of overwriting it with a default.
    EXPECT_EQ(selectedData(pane.modelPicker()), "custom");
    EXPECT_TRUE(pane.modelIDField().isVisible());
    EXPECT_EQ(pane.modelIDField().text(), "meta/llama-4");
    EXPECT_EQ(pane.modelIDField().placeholderText(), "vendor/model");
    saveScreenshot(*window, "SummarizationSettingsView-custom-model");
}

TEST_F(SummarizationSettingsViewTest, ChoosingAProviderShowsItsModelAndKeepsTheOtherProvidersModel)
{
    settings.setModel(SummaryProvider::builtin, "mlx-community/Llama-3.2-3B-Instruct-4bit");
    SummarizationSettingsView& pane = shownPane();
    EXPECT_EQ(pane.modelSelection(), "mlx-community/Llama-3.2-3B-Instruct-4bit");

    chooseData(pane.providerPicker(), "gemini");
    EXPECT_EQ(settings.summaryProvider(), SummaryProvider::gemini);
    EXPECT_EQ(pane.modelSelection(), "gemini-3.5-flash");
    // Models are kept per provider. Switching must not write the Gemini model under the builtin
    // provider, or the earlier choice would be lost.
    EXPECT_EQ(settings.model(SummaryProvider::builtin), "mlx-community/Llama-3.2-3B-Instruct-4bit");
    EXPECT_TRUE(pane.apiKeyField().isVisible());
    EXPECT_FALSE(pane.chunkingToggle().isVisible());
}

TEST_F(SummarizationSettingsViewTest, CustomizedFollowsTheStoredPrompt)
{
    SummarizationSettingsView& pane = shownPane();
    EXPECT_FALSE(pane.customizedLabel().isVisible());
    // The prompt changes while the pane is already on screen, so the label has to follow the
    // setting without the pane being shown again. Storing nullopt below takes the custom prompt
    // away.
    settings.setSummaryPrompt("Summarize {title} in three lines.");
    EXPECT_TRUE(pane.customizedLabel().isVisible());
    saveScreenshot(*window, "SummarizationSettingsView-customized-prompt");
    settings.setSummaryPrompt(std::nullopt);
    EXPECT_FALSE(pane.customizedLabel().isVisible());
}

TEST_F(SummarizationSettingsViewTest, TheButtonOpensThePromptEditorAsASheetOfTheWindow)
{
    SummarizationSettingsView& pane = shownPane();
    pane.editPromptButton().click();
    SummaryPromptEditorView* editor = pane.promptEditor();
    // An assertion rather than an expectation, since the pointer is dereferenced right after.
    // Getting here with the editor open also shows that the click does not block until it closes.
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->parentWidget(), window.get());
    editor->cancelButton().click();
    QApplication::processEvents();
    // processEvents() does not by itself guarantee that deleteLater() requests are carried out, so
    // they are flushed explicitly before checking that the pane has let go of the editor. The
    // local editor pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane.promptEditor(), nullptr);
}

} // namespace
