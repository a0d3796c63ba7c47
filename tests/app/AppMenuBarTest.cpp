/*
 * Checks the application's menu bar by building it through the shared fixture, changing the
 * library or the settings store, and reading back which actions are enabled, what they are called
 * and what triggering them did. Items added through the fixture become the selection that the
 * Media commands act on, so many expectations follow directly from the last addItem call. State
 * outside the menu bar, such as the stored text scale and the clipboard, is set and read by
 * helpers that bypass the menu. The tests expect the actions to be recomputed at once: after a
 * change they assert without running the event loop.
 */
#include "app/AppMenuBarTestFixture.h"

#include "app/AboutBox.h"

#include "BuildSettings.h"
#include "library/settings/AppSettings.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/SettingsStore.h"
#include "support/Screenshot.h"
#include "support/TestCaseName.h"
#include "support/UrlRecorder.h"
#include "views/summary/SummaryView.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

using AppMenuBarTest = AppMenuBarTestFixture;

// Flattens a menu into strings, with "---" for a separator, so that one list comparison covers
// names, order and grouping together. A missing, extra or moved entry fails it.
QStringList titles(const QMenu* menu)
{
    QStringList result;
    for (QAction* action : menu->actions())
        result.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

// Writes the scale straight to the shared store rather than through a menu command, so it can also
// plant values outside the steps, such as 3.0 or -2.0. An empty optional removes the key, which is
// a different start from storing 1.0.
void setScale(std::optional<double> scale)
{
    const QString key = QString::fromLatin1(AppSettings::Keys::summaryTextScale);
    if (scale)
        SettingsStore::shared().setValue(key, *scale);
    else
        SettingsStore::shared().remove(key);
}

// Makes a new AppSettings for each call, so the answer comes from the shared store and not from an
// object the menu bar has been using.
double storedScale()
{
    return AppSettings(SettingsStore::shared()).summaryTextScale();
}

TEST_F(AppMenuBarTest, EveryMenuHoldsItsCommandsInOrderWithTheirShortcuts)
{
    AppMenuBar& m = build();
    EXPECT_EQ(titles(m.fileMenu()), QStringList({"Add Media…", "Open File…", "---", "Settings…", "---", "Quit"}));
    EXPECT_EQ(titles(m.viewMenu()), QStringList({"Make Text Bigger", "Make Text Smaller", "Actual Size", "---"}));
    EXPECT_EQ(titles(m.mediaMenu()), QStringList({"Open on YouTube", "---", "Copy Summary", "Copy Transcript"}));
    EXPECT_EQ(titles(m.helpMenu()), QStringList({"Check for Updates…", "---", "About Skimwell"}));
    EXPECT_EQ(m.mediaMenu()->title(), "&Media");

    // The whole key list is compared, so an empty list asserts that the command has no shortcut.
    // Order counts too: Qt treats the first key as the primary one, which makes Ctrl++ the primary
    // key for bigger text and Ctrl+= the alternative.
    const QList<std::pair<QAction*, QList<QKeySequence>>> shortcuts{
        {m.addMediaAction(), {QKeySequence("Ctrl+N")}},
        {m.openFileAction(), {QKeySequence("Ctrl+O")}},
        {m.settingsAction(), {QKeySequence("Ctrl+,")}},
        {m.quitAction(), {QKeySequence("Ctrl+Q")}},
        {m.biggerTextAction(), {QKeySequence("Ctrl++"), QKeySequence("Ctrl+=")}},
        {m.smallerTextAction(), {QKeySequence("Ctrl+-")}},
        {m.actualSizeAction(), {QKeySequence("Ctrl+0")}},
        {m.openSourceAction(), {QKeySequence("Ctrl+Alt+Y")}},
        {m.copySummaryAction(), {}},
        {m.copyTranscriptAction(), {}},
        {m.checkForUpdatesAction(), {}},
        {m.aboutAction(), {}},
    };
    for (const auto& [action, keys] : shortcuts)
        EXPECT_EQ(action->shortcuts(), keys) << action->text().toStdString();

    // Gives the Media menu a selected item with a transcript and no summary, so the screenshots
    // are taken with an item selected. The title checks above ran with nothing selected.
    addItem(podcast(), {}, {{0, 1, " Hello"}});
    window->show();
    for (QMenu* menu : {m.fileMenu(), m.viewMenu(), m.mediaMenu(), m.helpMenu()}) {
        // popup() returns at once, where exec() would wait for the user to close the menu and hang
        // the test.
        menu->popup(window->mapToGlobal(QPoint(0, 24)));
        saveScreenshot(*menu, "AppMenuBar-" + menu->objectName());
        menu->hide();
    }
}

TEST_F(AppMenuBarTest, CommandsFollowTheBusyStateAndTheSelection)
{
    AppMenuBar& m = build();
    // The commands expected in both the idle and the busy state. The other two lists are built
    // from it, so a command that stops being unconditional has to leave this list.
    const QStringList always{"settingsCommand", "quitCommand", "biggerTextCommand", "smallerTextCommand", "aboutCommand"};
    const QStringList idle = QStringList{"addMediaCommand", "openFileCommand"} + always;
    // Both sides are sorted because only the set of enabled commands matters here; their order in
    // the menus is checked by the test above.
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    EXPECT_EQ(sorted(enabledCommands()), sorted(idle)) << "nothing selected";

    const auto ready = addItem(youtube(), "# Summary", {{0, 2, " Hello"}});
    EXPECT_EQ(sorted(enabledCommands()),
              sorted(idle + QStringList{"openSourceCommand", "copySummaryCommand", "copyTranscriptCommand"}));

    // Selects a second item that is still being transcribed. The two adding commands go because
    // the library is processing, and the summary command goes because this item has no summary
    // text, while its first segment already makes the transcript copyable.
    const auto busy = addItem(youtube(), {}, {{0, 2, " Hello"}}, VideoItem::Stage::transcribing(0.5));
    ASSERT_TRUE(library->isProcessing());
    EXPECT_EQ(sorted(enabledCommands()), sorted(always + QStringList{"openSourceCommand", "copyTranscriptCommand"}))
        << "busy: no adding; a transcribing item has no summary yet";

    busy->setStage(VideoItem::Stage::summarizing());
    busy->setSummaryText("Part");
    EXPECT_TRUE(m.copySummaryAction()->isEnabled()) << "the summary as it streams in";
    busy->setStage(VideoItem::Stage::ready());
    EXPECT_TRUE(m.addMediaAction()->isEnabled());
    EXPECT_TRUE(m.openFileAction()->isEnabled());

    library->setSelectedItemID(std::nullopt);
    EXPECT_EQ(sorted(enabledCommands()), sorted(idle));
    library->setSelectedItemID(ready->id());
    EXPECT_TRUE(m.copySummaryAction()->isEnabled());
    // The other item is still in the library, also from YouTube and with the summary "Part". Both
    // commands being off therefore shows that deleting the selected item does not move the
    // selection to a neighbour.
    library->deleteItem(ready);
    EXPECT_FALSE(m.copySummaryAction()->isEnabled()) << "the selected item went away";
    EXPECT_FALSE(m.openSourceAction()->isEnabled());
}

TEST_F(AppMenuBarTest, AddingWaitsWhileTheLibraryFolderIsMissing)
{
    // The folder has to be gone before build(), so that the menu bar's first computation already
    // meets an unavailable library instead of being told of it later.
    QDir(root()).removeRecursively();
    AppMenuBar& m = build();
    ASSERT_TRUE(library->isRootUnavailable());
    EXPECT_FALSE(m.addMediaAction()->isEnabled());
    EXPECT_FALSE(m.openFileAction()->isEnabled());
    EXPECT_FALSE(m.openSourceAction()->isEnabled());
    EXPECT_TRUE(m.settingsAction()->isEnabled());
    EXPECT_TRUE(m.quitAction()->isEnabled());

    library->useDefaultLocation();
    ASSERT_FALSE(library->isRootUnavailable());
    EXPECT_TRUE(m.addMediaAction()->isEnabled()) << "recomputed when the folder comes back";
    EXPECT_TRUE(m.openFileAction()->isEnabled());
}

// Adding and opening a file only raise flags on the library, and showing the popover or the picker
// is left to whoever watches them. Settings and Quit change no flag and are passed on as signals,
// each expected once per trigger.
TEST_F(AppMenuBarTest, TheFileCommandsRaiseTheWindowsFlagsAndSettingsAsksTheShell)
{
    AppMenuBar& m = build();
    m.addMediaAction()->trigger();
    EXPECT_TRUE(library->isAddPopoverPresented());
    m.openFileAction()->trigger();
    EXPECT_TRUE(library->isFileImporterPresented());
    QSignalSpy settings(&m, &AppMenuBar::settingsRequested);
    QSignalSpy quit(&m, &AppMenuBar::quitRequested);
    m.settingsAction()->trigger();
    m.quitAction()->trigger();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

// One starting scale with the expected state of the three commands and the results of the two
// steps. An empty stored value means that the key is absent.
struct TextSize {
    const char* name;
    std::optional<double> stored;
    bool bigger;
    bool smaller;
    bool actualSize;
    double afterBigger;  ///< the stored value after "Make Text Bigger" (unchanged when disabled)
    double afterSmaller; ///< after "Make Text Smaller", from the same start
};

// A separate fixture class is needed because TEST_P takes its parameter from the class, while the
// plain tests use the same base without one.
class AppMenuBarTextSize : public AppMenuBarTestFixture, public ::testing::WithParamInterface<TextSize>
{
};

// The scale is stored before build(), so the enabled states come from the menu bar's initial
// reading. It is then put back before each command, so every step starts from the row's own value
// and not from the previous result.
TEST_P(AppMenuBarTextSize, CommandsStopAtTheLimitsAndSnapToTheSteps)
{
    const TextSize& size = GetParam();
    setScale(size.stored);
    AppMenuBar& m = build();
    EXPECT_EQ(m.biggerTextAction()->isEnabled(), size.bigger);
    EXPECT_EQ(m.smallerTextAction()->isEnabled(), size.smaller);
    EXPECT_EQ(m.actualSizeAction()->isEnabled(), size.actualSize);

    m.biggerTextAction()->trigger();
    EXPECT_DOUBLE_EQ(storedScale(), size.afterBigger);
    setScale(size.stored);
    m.smallerTextAction()->trigger();
    EXPECT_DOUBLE_EQ(storedScale(), size.afterSmaller);
    setScale(size.stored);
    m.actualSizeAction()->trigger();
    // Compared through usableScale because the rows with 0.0 and -2.0 start with this command
    // disabled and may keep their stored value, which the summary still shows at 1.0.
    EXPECT_DOUBLE_EQ(SummaryView::usableScale(storedScale()), 1.0) << "the summary shows at actual size";
    EXPECT_FALSE(m.actualSizeAction()->isEnabled());
    EXPECT_TRUE(m.biggerTextAction()->isEnabled());
    EXPECT_TRUE(m.smallerTextAction()->isEnabled());
}

// A value between steps counts as its nearest step before moving: 1.2 is nearest to 1.15, so it
// goes up to 1.3 and down to 1.0, not to 1.15. Likewise 3.0 counts as 2.0 and goes down to 1.75,
// and 0.5 counts as 0.85 and goes up to 1.0. GoogleTest allows no spaces in test names, so the row
// names pass through testCaseName.
INSTANTIATE_TEST_SUITE_P(
    Scales, AppMenuBarTextSize,
    ::testing::Values(TextSize{"none stored", std::nullopt, true, true, false, 1.15, 0.85},
                      TextSize{"actual size", 1.0, true, true, false, 1.15, 0.85},
                      TextSize{"largest step", 2.0, false, true, true, 2.0, 1.75},
                      TextSize{"smallest step", 0.85, true, false, true, 1.0, 0.85},
                      TextSize{"above the steps", 3.0, false, true, true, 3.0, 1.75},
                      TextSize{"below the steps", 0.5, true, false, true, 1.0, 0.5},
                      TextSize{"between steps", 1.2, true, true, true, 1.3, 1.0},
                      // The summary shows an unusable stored scale at actual size; so do the commands.
                      TextSize{"zero stored", 0.0, true, true, false, 1.15, 0.85},
                      TextSize{"negative stored", -2.0, true, true, false, 1.15, 0.85}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(AppMenuBarTest, TheTextSizeCommandsFollowTheSettingWhoeverWritesIt)
{
    AppMenuBar& m = build();
    // Six presses are enough to climb from the default to the largest step, 2.0. The extra press
    // below must leave that value as it is.
    for (int i = 0; i < 6; ++i)
        m.biggerTextAction()->trigger();
    EXPECT_DOUBLE_EQ(storedScale(), 2.0);
    EXPECT_FALSE(m.biggerTextAction()->isEnabled());
    m.biggerTextAction()->trigger();
    EXPECT_DOUBLE_EQ(storedScale(), 2.0);

    setScale(0.85); // as the detail pane's text-size control writes it
    EXPECT_TRUE(m.biggerTextAction()->isEnabled());
    EXPECT_FALSE(m.smallerTextAction()->isEnabled());
    EXPECT_TRUE(m.actualSizeAction()->isEnabled());
}

TEST_F(AppMenuBarTest, CtrlPlusAndCtrlEqualsBothMakeTheTextBigger)
{
    AppMenuBar& m = build();
    window->show();
    window->activateWindow();
    // Keyboard shortcuts reach a window's actions only while the window is active, so without this
    // wait the key presses could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(storedScale(), 1.15);
    QTest::keyClick(window.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(storedScale(), 1.3);
    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(storedScale(), 1.15);
    QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(storedScale(), 1.0);
    EXPECT_FALSE(m.actualSizeAction()->isEnabled());
}

// The source is a function pointer, so the item's source is made inside the running test and not
// while the parameters are being registered. An empty opens means there is no web page: the
// command is disabled and nothing may be opened.
struct SourceCase {
    const char* name;
    VideoItem::Source (*source)();
    const char* label;
    std::optional<QUrl> opens;
};

class AppMenuBarMediaSource : public AppMenuBarTestFixture, public ::testing::WithParamInterface<SourceCase>
{
};

TEST_P(AppMenuBarMediaSource, TheFirstMediaCommandNamesAndOpensTheWebPage)
{
    const SourceCase& c = GetParam();
    AppMenuBar& m = build();
    addItem(c.source(), "Summary", {{0, 1, "Hi"}});
    EXPECT_EQ(m.openSourceAction()->text(), c.label);
    EXPECT_EQ(m.openSourceAction()->isEnabled(), c.opens.has_value());

    // Lists the file scheme as well, so that a local file handed to the desktop by mistake would
    // be recorded too. The method is called directly because a disabled action could hide what it
    // does by itself for a local file.
    UrlRecorder browser({"https", "http", "file"});
    m.openSelectedItemSource();
    EXPECT_EQ(browser.opened, c.opens ? QList<QUrl>{*c.opens} : QList<QUrl>{});
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AppMenuBarMediaSource,
    ::testing::Values(SourceCase{"YouTube", &AppMenuBarTestFixture::youtube, "Open on YouTube",
                                 QUrl("https://www.youtube.com/watch?v=abc")},
                      SourceCase{"podcast episode", &AppMenuBarTestFixture::podcast, "Open in Apple Podcasts",
                                 QUrl("https://podcasts.apple.com/us/podcast/show/id123?i=456")},
                      SourceCase{"local file", &AppMenuBarTestFixture::localFile, "Open in Apple Podcasts", std::nullopt}),
    [](const auto& info) { return testCaseName(info.param.name); });

// The label follows the selection, not the last item used: with the podcast still in the library
// but unselected, it returns to the YouTube wording.
TEST_F(AppMenuBarTest, TheLabelReadsOpenOnYouTubeWithNothingSelected)
{
    AppMenuBar& m = build();
    addItem(podcast());
    EXPECT_EQ(m.openSourceAction()->text(), "Open in Apple Podcasts");
    library->setSelectedItemID(std::nullopt);
    EXPECT_EQ(m.openSourceAction()->text(), "Open on YouTube");
    EXPECT_FALSE(m.openSourceAction()->isEnabled());
    UrlRecorder browser;
    m.openSourceAction()->trigger();
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(AppMenuBarTest, CopyingReplacesTheClipboardWithExactlyTheText)
{
    AppMenuBar& m = build();
    // The padded texts show how a transcript line is made: the start time as minutes and seconds,
    // then the trimmed text. A start of 65 seconds becomes [1:05], and the end time of 70 is not
    // used. The summary is copied as its Markdown source.
    addItem(youtube(), "# Key points\n- one", {{0, 2, " Hello there "}, {65, 70, "\tGoodbye"}});
    Pasteboard::setPlainString("earlier");
    m.copyTranscriptAction()->trigger();
    EXPECT_EQ(Pasteboard::plainString(), "[0:00] Hello there\n[1:05] Goodbye");
    m.copySummaryAction()->trigger();
    EXPECT_EQ(Pasteboard::plainString(), "# Key points\n- one");

    AppMenuBar::copyToPasteboard(QString());
    AppMenuBar::copyToPasteboard(std::nullopt);
    EXPECT_EQ(Pasteboard::plainString(), "# Key points\n- one") << "nothing to copy leaves the clipboard alone";

    addItem(youtube(), {}, {}, VideoItem::Stage::transcribing());
    EXPECT_FALSE(m.copySummaryAction()->isEnabled());
    EXPECT_FALSE(m.copyTranscriptAction()->isEnabled());
    // Called directly, past the disabled action, to check that the method itself leaves the
    // clipboard alone when the item has no summary.
    m.copySelectedItemText(AppMenuBar::SelectedText::summary);
    EXPECT_EQ(Pasteboard::plainString(), "# Key points\n- one");
    // Index 0 must be the item just added, which is the selected one, so this line depends on new
    // items going to the front of the list.
    library->items()[0]->appendSegments({{0, 1, "First words"}});
    EXPECT_TRUE(m.copyTranscriptAction()->isEnabled()) << "recomputed as segments arrive";
}

TEST_F(AppMenuBarTest, AboutNamesTheApplicationAndItsVersionWithRoomForItsTitle)
{
    AppMenuBar& m = build();
    m.aboutAction()->trigger();
    AboutBox* about = m.aboutBox();
    ASSERT_TRUE(about);
    // The sizes measured below are meaningful only once the box has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    EXPECT_EQ(about->windowTitle(), "About Skimwell");
    EXPECT_EQ(about->nameLabel()->text(), "Skimwell");
    EXPECT_TRUE(about->versionLabel()->text().contains(QString::fromUtf8(BuildSettings::applicationVersion)));
    // Its title whole on a title bar, beside the bar's own buttons.
    EXPECT_GE(about->width(), about->fontMetrics().horizontalAdvance(about->windowTitle()) + 120);
    EXPECT_GE(about->width(), 320);
    // A wrapped label needs more height the narrower it is, so each label is measured at its
    // actual width, with one pixel of tolerance. A shorter label would cut off its text.
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            EXPECT_GE(label->height(), label->heightForWidth(label->width()) - 1) << label->text().toStdString();
    }
    saveScreenshot(*about, "AboutBox");

    // Triggered while the first box is still open: the same pointer must come back, not a second
    // box.
    m.aboutAction()->trigger();
    EXPECT_EQ(m.aboutBox(), about) << "one About window";
    about->close();
}

} // namespace
