/*
 * Checks the feedback popover at three levels: the static functions that build the subject and the
 * mail link, the popover alone with its copy button and timer, and the popover as the feedback
 * button presents it. Copying is judged by what lands on the real clipboard, so tests clear that
 * first where an old value could hide a failure. Mail links go to a recorder, which lets a test
 * compare the link and the moment it was opened.
 */
#include "views/detail/FeedbackButton.h"
#include "views/detail/FeedbackPopover.h"

#include "platform/desktop/Pasteboard.h"
#include "support/Screenshot.h"
#include "support/UrlRecorder.h"
#include "views/ButtonFill.h"
#include "views/DesktopStyle.h"
#include "views/widgets/PopoverPresenter.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(FeedbackPopover, TheSubjectNamesTheVersionWhenThereIsOne)
{
    EXPECT_EQ(FeedbackPopover::subject("1.4.2"), "Skimwell Feedback (v1.4.2)");
    // A null version drops the whole bracketed part, not just the number.
    EXPECT_EQ(FeedbackPopover::subject(QString()), "Skimwell Feedback");
}

TEST(FeedbackPopover, TheMailLinkCarriesTheAddressAndTheEncodedSubject)
{
    const auto link = FeedbackPopover::mailtoURL("feedback@example.org", FeedbackPopover::subject("1.4.2"));
    ASSERT_TRUE(link);
    // Spaces become %20 while the brackets around the version stay as they are.
    EXPECT_EQ(link->toString(QUrl::FullyEncoded), "mailto:feedback@example.org?subject=Skimwell%20Feedback%20(v1.4.2)");
    EXPECT_EQ(link->scheme(), "mailto");
    EXPECT_EQ(link->path(), "feedback@example.org");

    const auto plain = FeedbackPopover::mailtoURL("feedback@example.org", FeedbackPopover::subject(QString()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->toString(QUrl::FullyEncoded), "mailto:feedback@example.org?subject=Skimwell%20Feedback");

    const auto ampersand = FeedbackPopover::mailtoURL("a@example.org", "Q&A = fun?");
    ASSERT_TRUE(ampersand);
    EXPECT_EQ(ampersand->toString(QUrl::FullyEncoded), "mailto:a@example.org?subject=Q%26A%20%3D%20fun%3F")
        << "the subject cannot add query items";

    // An empty address gives no link, and neither does one that brings its own query, so a cc
    // cannot slip in through the address.
    EXPECT_FALSE(FeedbackPopover::mailtoURL("", "Skimwell Feedback"));
    EXPECT_FALSE(FeedbackPopover::mailtoURL("a@example.org?cc=b@example.org", "Skimwell Feedback"));
}

TEST(FeedbackPopover, TheBuildsAddressIsShownAndCopied)
{
    // Emptied first, so that the address found there later can only come from the click.
    QApplication::clipboard()->clear();
    FeedbackPopover popover;
    EXPECT_EQ(popover.addressLabel()->text(), QString::fromUtf8(BuildSettings::feedbackAddress));
    // Without this check the comparison above would also pass if the build's address and the label
    // were both empty.
    EXPECT_FALSE(popover.addressLabel()->text().isEmpty());
    EXPECT_EQ(popover.width(), 340);
    EXPECT_EQ(popover.copyButton()->text(), "Copy");
    popover.show();
    saveScreenshot(popover, "FeedbackPopover");

    popover.copyButton()->click();
    EXPECT_EQ(Pasteboard::plainString(), QString::fromUtf8(BuildSettings::feedbackAddress));
    EXPECT_EQ(popover.copyButton()->text(), "Copied");
    saveScreenshot(popover, "FeedbackPopover-copied");
}

TEST(FeedbackPopover, ASecondCopyDoesNotRestartTheWait)
{
    // This constructor takes its own address and version, which keeps the test independent of the
    // build's values.
    FeedbackPopover popover("feedback@example.org", "1.0");
    popover.copyButton()->click();
    ASSERT_TRUE(popover.copiedTimer().isActive());
    // Only until the wait has visibly run: a long pause here could outlast it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return popover.copiedTimer().remainingTime() < FeedbackPopover::copiedDurationMs - 20; }, 30'000));
    // The first click already put the address there. Only an emptied clipboard can show that the
    // second click writes it again.
    QApplication::clipboard()->clear();
    // Read before the second click, when at least 20 ms have passed. A restarted timer would jump
    // back to about the full duration, above this value, and fail the later comparison.
    const int remaining = popover.copiedTimer().remainingTime();
    ASSERT_LT(remaining, FeedbackPopover::copiedDurationMs);
    popover.copyButton()->click();
    EXPECT_EQ(Pasteboard::plainString(), "feedback@example.org") << "the address goes on the clipboard again";
    EXPECT_LE(popover.copiedTimer().remainingTime(), remaining) << "the wait goes on from the first copy";

    // The first copy's timer must still run out after the second click and turn the label back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover.copyButton()->text() == "Copy"; }, 30'000));
    EXPECT_FALSE(popover.justCopied());
}

TEST(FeedbackPopover, OpenEmailAppClosesThePopoverThenOpensTheMailLink)
{
    UrlRecorder mail({"mailto"});
    QWidget window;
    // The window is the parent and deletes the button.
    auto* button = new FeedbackButton(&window);
    window.resize(300, 80);
    window.show();
    EXPECT_EQ(button->text(), "Feedback");
    EXPECT_EQ(button->toolTip(), "Send feedback by email");
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    button->click();
    PopoverPresenter* presenter = button->popoverPresenter();
    ASSERT_TRUE(presenter->isPresented());
    auto* popover = qobject_cast<FeedbackPopover*>(presenter->popover()->content());
    ASSERT_NE(popover, nullptr);
    bool closedFirst = false;
    // The lambda runs while the signal is being emitted, so an empty list at that moment proves
    // that the dismissal came before the link. If the signal never came, the flag would stay false
    // and the test would fail.
    QObject::connect(popover, &FeedbackPopover::dismissRequested, [&] { closedFirst = mail.opened.isEmpty(); });
    popover->openEmailButton()->click();
    EXPECT_TRUE(closedFirst);
    EXPECT_FALSE(presenter->isPresented());
    ASSERT_EQ(mail.opened.size(), 1);
    // The optional is dereferenced without a check, so the build's address has to be one that
    // gives a link.
    EXPECT_EQ(mail.opened.first(), *FeedbackPopover::mailtoURL(QString::fromUtf8(BuildSettings::feedbackAddress),
                                                                FeedbackPopover::subject(QString::fromUtf8(
                                                                    BuildSettings::applicationVersion))));
}

TEST(FeedbackPopover, ReopeningAfterCopyShowsCopyAndTheOldTimerGoesWithItsPopover)
{
    QWidget window;
    auto* button = new FeedbackButton(&window);
    window.show();
    button->click();
    // A QPointer turns null when its object is deleted, which is the only way here to see that the
    // first popover is gone.
    QPointer<FeedbackPopover> first = qobject_cast<FeedbackPopover*>(button->popoverPresenter()->popover()->content());
    ASSERT_TRUE(first);
    first->copyButton()->click();
    ASSERT_EQ(first->copyButton()->text(), "Copied");

    button->popoverPresenter()->dismiss();
    // Deletion may wait for the event loop, so the test lets events run instead of checking right
    // after the dismissal.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 60'000))
        << "a closed popover is deleted with its timer";
    button->click();
    auto* second = qobject_cast<FeedbackPopover*>(button->popoverPresenter()->popover()->content());
    ASSERT_NE(second, nullptr);
    // The copied state belongs to one popover, so a new one starts with the plain label even
    // though the old one was closed while it still read "Copied".
    EXPECT_EQ(second->copyButton()->text(), "Copy");
    EXPECT_FALSE(second->justCopied());
}

// "Open Email App" is the popover's prominent button, filled with the
// accent colour, under every desktop style.
TEST(FeedbackPopover, OpenEmailAppIsTheProminentButton)
{
    for (const QString& name : DesktopStyle::names()) {
        const DesktopStyle style(name);
        ASSERT_TRUE(style.isSet()) << name.toStdString();
        // Created after the style, so it is destroyed before the style object in each pass.
        FeedbackPopover popover;
        popover.show();
        saveScreenshot(popover, "FeedbackPopover-" + name);
        QPushButton& button = *popover.openEmailButton();
        // The expected colour comes from the button's own palette, so the check follows each style
        // and names no fixed colour.
        EXPECT_EQ(buttonFill(button), button.palette().color(QPalette::Highlight)) << name.toStdString();
    }
}

} // namespace
