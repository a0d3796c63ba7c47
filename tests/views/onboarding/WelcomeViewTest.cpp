/*
 * Walks through the welcome screen's two steps, the intro and the add-media step, and checks what
 * is stored, shown and reported on the way. Usage events go to a loopback server, so their names
 * and order can be read back from the requests it received. Whether the intro appears depends on a
 * stored flag that pressing Start sets, and tests that begin on the second step set the flag
 * before the library is opened. Some tests build the screen alone, others through the library
 * window, which creates it whenever the library is empty.
 */
#include "views/ViewTestFixture.h"

#include "platform/net/AnalyticsClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/UsageEventWitness.h"
#include "views/onboarding/WelcomeView.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/widgets/ProminentButton.h"
#include "views/window/LibraryWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

class WelcomeViewTest : public ViewTestFixture
{
protected:
    void SetUp() override
    {
        ViewTestFixture::SetUp();
        // Has to come before a view is made, because showing the intro already sends an event.
        sendUsageEventsTo(server);
    }
    void TearDown() override
    {
        // The views hold on to the fixture's library and player, so they go before the base class
        // tears down. The analytics client is closed while the server, a member of this class, is
        // still there.
        window.reset();
        welcome.reset();
        AnalyticsClient::shared().close();
        ViewTestFixture::TearDown();
    }

    WelcomeView& makeWelcome()
    {
        welcome = std::make_unique<WelcomeView>(*library);
        welcome->resize(920, 640);
        welcome->show();
        return *welcome;
    }
    /// The events sent so far, once a witness captured now has arrived too.
    QStringList events(int atLeast)
    {
        // Waits for a minimum and not for an exact number, so surplus events still reach the
        // caller and fail its comparison.
        EXPECT_TRUE(QTest::qWaitFor([&] { return usageEventNames(server).size() >= atLeast; }, 60'000));
        // The witness is captured after the events under test, so its arrival shows that nothing
        // sent before it is still on the way. That is what makes events(0) a real check that no
        // event was sent.
        EXPECT_TRUE(waitForAWitnessEvent(server));
        return usageEventNames(server);
    }
    bool storedSeen() const
    {
        // Reads the settings store itself and not the view, so a flag that is only kept in memory
        // would not pass.
        return SettingsStore::shared().value(AppSettings::Keys::didSeeWelcomeIntro).toBool();
    }
    static bool waitForStep(QWidget* step) { return QTest::qWaitFor([&] { return step->isVisible(); }, 60'000); }

    LoopbackHttpServer server;
    std::unique_ptr<WelcomeView> welcome;
    std::unique_ptr<LibraryWindow> window;
};

TEST_F(WelcomeViewTest, AFirstStartShowsTheIntroThenTheAddMediaStep)
{
    open();
    WelcomeView& view = makeWelcome();
    EXPECT_EQ(view.step(), WelcomeView::Step::intro);
    QWidget* intro = view.findChild<QWidget*>("introStep");
    QWidget* addMedia = view.findChild<QWidget*>("addMediaStep");
    EXPECT_TRUE(intro->isVisible());
    EXPECT_FALSE(addMedia->isVisible());
    QStringList texts;
    for (QLabel* label : intro->findChildren<QLabel*>())
        texts.append(label->text());
    for (const char* text : {"Welcome to Skimwell", "YouTube videos", "Podcast episodes", "Your own files",
                             "Private by default",
                             "Transcripts and summaries are made right on your computer — nothing to sign up for."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    saveScreenshot(view, "WelcomeView-intro");
    // Compares the whole list, so a second event or one of another name fails as well.
    EXPECT_EQ(events(1), QStringList{"onboarding_started"});

    // Hiding and showing the same screen must not count as a new start.
    view.hide();
    view.show();
    EXPECT_EQ(events(0), QStringList{"onboarding_started"}) << "sent once per screen";

    view.startButton()->click();
    EXPECT_TRUE(storedSeen()) << "the key is written at once";
    EXPECT_EQ(view.step(), WelcomeView::Step::addMedia);
    ASSERT_TRUE(waitForStep(addMedia));
    // The old step may stay visible for a while after the new one has appeared, so its
    // disappearance is waited for separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !intro->isVisible(); }, 60'000));
    EXPECT_EQ(events(2), (QStringList{"onboarding_started", "onboarding_add_media_shown"}));

    texts.clear();
    for (QLabel* label : addMedia->findChildren<QLabel*>())
        texts.append(label->text());
    for (const char* text : {"Add Your First Media", "Paste a YouTube or podcast link, or open a file from your computer.",
                             "Or just drop a file or link anywhere in this window — Ctrl+N works too.",
                             "Summaries use a built-in AI model on your computer — prefer Claude, ChatGPT or your own server?"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(view.settingsLink()->text(), "Switch in Settings.");
    saveScreenshot(view, "WelcomeView-add-media");
}

TEST_F(WelcomeViewTest, AfterStartAnEmptyLibraryOpensOnTheAddMediaStepWithoutEvents)
{
    // With the flag set, the screen skips the intro. The provider is set to one that is not built
    // in, to show that the hint about switching does not depend on it.
    settings.setDidSeeWelcomeIntro(true);
    settings.setSummaryProvider(SummaryProvider::claude);
    open();
    WelcomeView& view = makeWelcome();
    EXPECT_EQ(view.step(), WelcomeView::Step::addMedia);
    EXPECT_TRUE(view.addMediaButton()->isVisible());
    EXPECT_TRUE(view.settingsLink()->isVisible()) << "the provider hint shows whichever provider is chosen";
    EXPECT_TRUE(events(0).isEmpty());

    view.addMediaButton()->click();
    EXPECT_TRUE(library->isAddPopoverPresented());
    EXPECT_TRUE(view.popoverPresenter()->isPresented());
    // The flag in the library and the popover follow each other both ways: the click raised both,
    // and closing the popover has to clear the flag, or the library would go on claiming that it
    // is open.
    view.popoverPresenter()->dismiss();
    EXPECT_FALSE(library->isAddPopoverPresented()) << "closing the popover lowers the flag";
}

TEST_F(WelcomeViewTest, ReturnOnTheIntroPressesStart)
{
    open();
    WelcomeView& view = makeWelcome();
    // The key goes to the view itself and not to the button, so Return has to work without the
    // button having the focus.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.step(), WelcomeView::Step::addMedia);
    EXPECT_TRUE(storedSeen());
}

TEST_F(WelcomeViewTest, AFlagRaisedDuringTheIntroOpensThePopoverOnTheNextStep)
{
    open();
    WelcomeView& view = makeWelcome();
    // The request is kept and not dropped: the flag stays raised through the intro, and the
    // popover opens as soon as start() reaches the step that has a place for it.
    library->setAddPopoverPresented(true); // the "Add Media…" command
    EXPECT_FALSE(view.popoverPresenter()->isPresented()) << "the intro has no popover";
    view.start();
    EXPECT_TRUE(view.popoverPresenter()->isPresented());
    view.popoverPresenter()->dismiss();
}

// The colour a button is filled with, just inside its leading edge.
QColor fillOf(QPushButton& button)
{
    // Four pixels in at half height is past the rounded edge and, with the wide padding, still
    // before the text.
    const QImage image = button.grab().toImage();
    return image.pixelColor(4, image.height() / 2);
}

TEST_F(WelcomeViewTest, StartAndAddMediaAreLargeProminentButtons)
{
    open();
    WelcomeView& view = makeWelcome();
    // An ordinary prominent button with no large size applied, as the measure for the two buttons
    // of the screen.
    QPushButton regular("Add Media");
    ProminentButton::apply(regular);
    saveScreenshot(view, "WelcomeView-intro-start");
    view.start();
    // The fill is read from a grab of each button, so the change of steps should be over before
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.findChild<QWidget*>("introStep")->isVisible(); }, 60'000));
    for (QPushButton* button : {view.startButton(), view.addMediaButton()}) {
        const std::string name = button->text().toStdString();
        EXPECT_EQ(fillOf(*button), button->palette().color(QPalette::Highlight)) << name << " is filled with the accent";
        EXPECT_GT(button->sizeHint().height(), regular.sizeHint().height()) << name << " is of the large size";
    }
    // Taking the width of the text off the size hint leaves the padding: 2 * 24 = 48.
    EXPECT_GE(view.startButton()->sizeHint().width() - view.startButton()->fontMetrics().horizontalAdvance("Start"), 48)
        << "24 of padding on each side";
    saveScreenshot(*view.addMediaButton(), "WelcomeView-add-media-button");
}

TEST_F(WelcomeViewTest, TheIntroComesBackUntilStartWasPressed)
{
    open();
    window = std::make_unique<LibraryWindow>(*library, *player);
    window->show();
    ASSERT_TRUE(window->welcomeView());
    EXPECT_EQ(window->welcomeView()->step(), WelcomeView::Step::intro);
    EXPECT_EQ(events(1), QStringList{"onboarding_started"});

    // Media added without "Start", then every item deleted: the intro again, and its event.
    const auto item = addFinishedAudioFile();
    EXPECT_EQ(window->state(), LibraryWindow::State::library);
    // Deleting the last item empties the library, and the window goes back to the welcome screen.
    // The flag was never stored, so that screen starts with the intro.
    library->deleteItem(item);
    ASSERT_TRUE(window->welcomeView());
    EXPECT_EQ(window->welcomeView()->step(), WelcomeView::Step::intro);
    // Three events are due: the first start, the added audio file and the second start. The audio
    // event is taken out because only the onboarding events matter here.
    QStringList sent = events(3);
    sent.removeAll("media_added_audio_file");
    EXPECT_EQ(sent, (QStringList{"onboarding_started", "onboarding_started"}));

    window->welcomeView()->start();
    const auto again = addFinishedAudioFile("second.mp3");
    library->deleteItem(again);
    ASSERT_TRUE(window->welcomeView());
    EXPECT_EQ(window->welcomeView()->step(), WelcomeView::Step::addMedia) << "after Start, no intro and no event";
    // Five in all: the three from before, the add-media step after Start and the second audio
    // file. An event from the last welcome screen would come on top and fail the comparison.
    sent = events(5);
    sent.removeAll("media_added_audio_file");
    EXPECT_EQ(sent, (QStringList{"onboarding_started", "onboarding_started", "onboarding_add_media_shown"}));
}

TEST_F(WelcomeViewTest, SwitchInSettingsOpensTheSettingsWindowThroughTheMainWindow)
{
    settings.setDidSeeWelcomeIntro(true);
    open();
    window = std::make_unique<LibraryWindow>(*library, *player);
    window->show();
    ASSERT_TRUE(window->welcomeView());
    // The window only passes the wish on as a signal, so the spy stands in for whoever opens the
    // settings.
    QSignalSpy asked(window.get(), &LibraryWindow::settingsRequested);
    window->welcomeView()->settingsLink()->click();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(window->state(), LibraryWindow::State::onboarding) << "the screen stays";
    saveScreenshot(*window, "WelcomeView-in-window");
}

} // namespace
