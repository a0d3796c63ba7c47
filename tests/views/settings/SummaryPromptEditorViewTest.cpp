// The summary prompt editor: what it opens with, the save rule, reset and
// cancel, and its keys (Return types a line end, Ctrl+Return saves).
#include "SettingsTestFixture.h"

#include "services/summary/SummaryPrompts.h"
#include "support/TestCaseName.h"
#include "views/settings/SummaryPromptEditorView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Each test gets its editor through openEditor(), the way a user would reach it, and then checks
// the settings store itself, so a pass says what was kept and not just what the editor shows.
class SummaryPromptEditorViewTest : public SettingsTestFixture
{
protected:
    // Clicks the pane's edit button and returns the editor that the pane then reports. A test can
    // call it again after a save to see what a fresh opening loads.
    SummaryPromptEditorView& openEditor()
    {
        shownWindow();
        summarization().editPromptButton().click();
        SummaryPromptEditorView* editor = summarization().promptEditor();
        EXPECT_NE(editor, nullptr);
        return *editor;
    }
    // Replaces the whole text at once, without key events, so the key handling plays no part in
    // tests that use it.
    static void setText(SummaryPromptEditorView& editor, const QString& text) { editor.editor().setPlainText(text); }
    // Reads the raw key, so an absent key (nullopt) stays distinct from a stored empty string. A
    // getter that falls back to the default could not show that difference.
    std::optional<QString> storedPrompt() const
    {
        const QVariant value = SettingsStore::shared().value(AppSettings::Keys::summaryPrompt);
        return value.isValid() ? std::optional(value.toString()) : std::nullopt;
    }
    static const QString& defaultPrompt() { return SummaryPrompts::defaultPrompt(); }
};

TEST_F(SummaryPromptEditorViewTest, OpensWithTheDefaultTemplateAndResetDisabled)
{
    SummaryPromptEditorView& editor = openEditor();
    EXPECT_EQ(editor.text(), defaultPrompt());
    EXPECT_FALSE(editor.resetButton().isEnabled());
    EXPECT_EQ(editor.size(), QSize(580, 480));
    saveScreenshot(editor, "SummaryPromptEditorView-default");

    // One typed character makes the text differ from the default, which is what enables Reset.
    QTest::keyClicks(&editor.editor(), "x");
    EXPECT_TRUE(editor.resetButton().isEnabled());
}

TEST_F(SummaryPromptEditorViewTest, AStoredPromptOfOnlyBlanksCountsAsNone)
{
    // Written straight to the store, past the settings object, so the blanks are there when the
    // editor loads.
    SettingsStore::shared().setValue(AppSettings::Keys::summaryPrompt, "  \n\t ");
    EXPECT_EQ(openEditor().text(), defaultPrompt());
}

// One text to save and what the key must hold afterwards; nullopt means that the key must be gone.
struct SaveCase {
    const char* name;
    QString text;
    std::optional<QString> stored;
};

class SaveRule : public SummaryPromptEditorViewTest, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P(SaveRule, StoresTheTextOrRemovesTheKey)
{
    // An earlier prompt is stored first so that removal can be seen. Without it, the cases that
    // expect no key would pass even if Save did nothing.
    settings.setSummaryPrompt("An earlier prompt");
    SummaryPromptEditorView& editor = openEditor();
    setText(editor, GetParam().text);
    editor.saveButton().click();
    EXPECT_EQ(storedPrompt(), GetParam().stored);
    EXPECT_EQ(summarization().customizedLabel().isVisible(), GetParam().stored.has_value());
}

// Text that is empty, all white space or equal to the default removes the key. Anything else is
// stored untrimmed: the default plus one blank already counts as a custom prompt, and line ends
// around a text survive.
INSTANTIATE_TEST_SUITE_P(
    Texts, SaveRule,
    ::testing::Values(SaveCase{"empty_removes", "", std::nullopt},
                      SaveCase{"blanks_and_line_ends_remove", " \n\t\n  ", std::nullopt},
                      SaveCase{"the_default_removes", SummaryPrompts::defaultPrompt(), std::nullopt},
                      SaveCase{"the_default_with_a_trailing_blank_is_stored", SummaryPrompts::defaultPrompt() + " ",
                               SummaryPrompts::defaultPrompt() + " "},
                      SaveCase{"the_default_with_a_line_end_is_stored", SummaryPrompts::defaultPrompt() + "\n",
                               SummaryPrompts::defaultPrompt() + "\n"},
                      SaveCase{"blank_lines_around_are_kept", "\n\nSummarize {title}.\n\n", "\n\nSummarize {title}.\n\n"},
                      SaveCase{"no_break_spaces_are_kept", "Summarize\u00A0{title}", "Summarize\u00A0{title}"}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(PromptComparison, CanonicallyEquivalentTextsAreEqualOthersAreNot)
{
    // "é" precomposed and as "e" with a combining accent; "Å" and the angstrom sign.
    EXPECT_TRUE(SummaryPromptEditorView::sameText("caf\u00E9 {title}", "cafe\u0301 {title}"));
    // U+212B decomposes canonically to the same letter and ring as U+00C5, so the two must compare
    // equal.
    EXPECT_TRUE(SummaryPromptEditorView::sameText("\u00C5", "\u212B"));
    // The comparison trims nothing, which matches the save rule for a trailing blank.
    EXPECT_FALSE(SummaryPromptEditorView::sameText("caf\u00E9", "caf\u00E9 "));
    EXPECT_FALSE(SummaryPromptEditorView::sameText("ﬁ", "fi")) << "compatibility forms are not canonical";
    EXPECT_TRUE(SummaryPromptEditorView::isDefaultPrompt(SummaryPrompts::defaultPrompt().normalized(QString::NormalizationForm_D)));
}

TEST_F(SummaryPromptEditorViewTest, ACustomPromptComesBackAsItWasSaved)
{
    SummaryPromptEditorView& editor = openEditor();
    setText(editor, "\n  Summarize {title} for a child.\n\n");
    editor.saveButton().click();
    QApplication::processEvents();
    EXPECT_FALSE(editor.isVisible());
    saveScreenshot(*window, "SummarizationSettingsView-prompt-saved");
    // The second opening loads from the store, so the indent and both final line ends have
    // survived saving and loading.
    EXPECT_EQ(openEditor().text(), "\n  Summarize {title} for a child.\n\n");
}

TEST_F(SummaryPromptEditorViewTest, ResetThenCancelLeavesTheStoredPrompt)
{
    // A stored prompt that differs from the default makes Reset available from the start.
    settings.setSummaryPrompt("Mine");
    SummaryPromptEditorView& editor = openEditor();
    EXPECT_EQ(editor.text(), "Mine");
    EXPECT_TRUE(editor.resetButton().isEnabled());
    editor.resetButton().click();
    EXPECT_EQ(editor.text(), defaultPrompt());
    EXPECT_FALSE(editor.resetButton().isEnabled());
    EXPECT_EQ(storedPrompt(), "Mine") << "reset stores nothing";
    editor.cancelButton().click();
    EXPECT_EQ(storedPrompt(), "Mine");
}

TEST_F(SummaryPromptEditorViewTest, ResetThenSaveRemovesTheKey)
{
    settings.setSummaryPrompt("Mine");
    SummaryPromptEditorView& editor = openEditor();
    // Reset puts the default text in the editor, and saving that text falls under the rule that
    // the default removes the key.
    editor.resetButton().click();
    editor.saveButton().click();
    EXPECT_EQ(storedPrompt(), std::nullopt);
    EXPECT_FALSE(summarization().customizedLabel().isVisible());
}

TEST_F(SummaryPromptEditorViewTest, ReturnTypesALineEndAndCtrlReturnSaves)
{
    SummaryPromptEditorView& editor = openEditor();
    setText(editor, "First line");
    editor.editor().setFocus();
    // setPlainText leaves the cursor at the start, so without this move the line ends would land
    // before "First line".
    editor.editor().moveCursor(QTextCursor::End);
    QTest::keyClick(&editor.editor(), Qt::Key_Return);
    // Key_Enter is the keypad key. Together with Return it gives the two line ends expected below.
    QTest::keyClick(&editor.editor(), Qt::Key_Enter);
    QTest::keyClicks(&editor.editor(), "Second line");
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(storedPrompt(), std::nullopt);
    EXPECT_EQ(editor.text(), "First line\n\nSecond line");

    // The pointer turns null if closing deletes the editor, so the last check accepts a deleted
    // editor as well as a hidden one.
    QPointer<SummaryPromptEditorView> open(&editor);
    QTest::keyClick(&editor.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(storedPrompt(), "First line\n\nSecond line");
    EXPECT_TRUE(!open || !open->isVisible());
}

TEST_F(SummaryPromptEditorViewTest, EscapeCancels)
{
    SummaryPromptEditorView& editor = openEditor();
    // The text must differ from what was loaded, or the check for an absent key would say little
    // about Escape.
    setText(editor, "Unsaved");
    QPointer<SummaryPromptEditorView> open(&editor);
    QTest::keyClick(&editor.editor(), Qt::Key_Escape);
    EXPECT_TRUE(!open || !open->isVisible());
    EXPECT_EQ(storedPrompt(), std::nullopt);
}

} // namespace
