/*
 * Opens the add-media form in a real popover over a throwaway button and uses it through key
 * presses and button clicks. Results are read from two sides: the form's own widgets, and the test
 * library, which receives the items and the request for the file importer. The state of that
 * library feeds back into the form, since an item being processed disables adding. Whether the
 * popover closed is part of most checks, because it closes on success and stays open when text is
 * refused.
 */
#include "views/ViewTestFixture.h"

#include "views/window/AddMediaPopover.h"
#include "views/widgets/Popover.h"
#include "views/widgets/ViewPalette.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString watchLink = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
const QString showLink = "https://podcasts.apple.com/us/podcast/some-show/id1234567890";
const QString episodeLink = "https://podcasts.apple.com/us/podcast/some-show/id1234567890?i=1000650000001";

class AddMediaPopoverTest : public ViewTestFixture
{
protected:
    void SetUp() override
    {
        // The override replaces the base version, so it has to be called explicitly. TearDown
        // undoes the steps in reverse, dropping the anchor before the base cleans up.
        ViewTestFixture::SetUp();
        anchor = std::make_unique<QPushButton>("Add Media");
        anchor->show();
    }
    void TearDown() override
    {
        anchor.reset();
        ViewTestFixture::TearDown();
    }
    /// Opens a popover with a new form, as a presenter does.
    AddMediaPopover& openPopover()
    {
        auto* popover = new Popover(anchor.get(), addMediaPopoverContent(*library));
        popover->present();
        current = popover;
        // The reference leads into the popover's content, so tests finish reading the form before
        // they close the popover.
        return *qobject_cast<AddMediaPopover*>(popover->content());
    }
    // The QPointer turns null if the popover is destroyed, so this answers correctly whether
    // closing hides the popover or deletes it.
    bool popoverIsOpen() const { return current && current->isVisible(); }
    void type(AddMediaPopover& form, const QString& text)
    {
        // Removes text prefilled from the clipboard or left by an earlier call. The new text then
        // arrives as one key event per character, so the form validates every intermediate state.
        form.linkField()->clear();
        QTest::keyClicks(form.linkField(), text);
    }

    std::unique_ptr<QPushButton> anchor;
    QPointer<Popover> current;
};

TEST_F(AddMediaPopoverTest, AClipboardLinkIsOfferedTrimmed)
{
    open();
    // The line break at the end stands for a sloppy copy: the field must get the bare link while
    // the clipboard keeps its text.
    QApplication::clipboard()->setText(watchLink + "\n");
    AddMediaPopover& form = openPopover();
    EXPECT_EQ(form.linkField()->text(), watchLink);
    EXPECT_TRUE(form.linkField()->hasFocus());
    EXPECT_TRUE(form.addButton()->isEnabled());
    EXPECT_EQ(QApplication::clipboard()->text(), watchLink + "\n") << "the clipboard is only read";
    saveScreenshot(form, "AddMediaPopover-prefilled");
}

TEST_F(AddMediaPopoverTest, OtherClipboardTextIsNotOffered)
{
    open();
    // Three ways to be turned down: no link at all, a watch-style link on another host, and a link
    // to a whole show. The last gives a warning when typed, but is not even offered from the
    // clipboard.
    for (const QString& text : {QString("just some words"), QString("https://example.com/watch?v=abc"), showLink}) {
        QApplication::clipboard()->setText(text);
        AddMediaPopover& form = openPopover();
        EXPECT_TRUE(form.linkField()->text().isEmpty()) << text.toStdString();
        EXPECT_FALSE(form.addButton()->isEnabled());
        current->close();
    }
}

TEST_F(AddMediaPopoverTest, TheFormValidatesAsTheUserTypes)
{
    open();
    AddMediaPopover& form = openPopover();
    EXPECT_EQ(form.helpLine()->text(), AddMediaPopover::hint);
    EXPECT_EQ(form.helpLine()->text(),
              "Paste a YouTube link or an Apple Podcasts episode link — or just drop a video or audio file anywhere in "
              "the window. Processing starts automatically.");
    EXPECT_EQ(form.linkField()->placeholderText(), "YouTube or Apple Podcasts link");
    EXPECT_EQ(form.width(), 330);
    saveScreenshot(form, "AddMediaPopover-empty");

    type(form, showLink);
    EXPECT_TRUE(form.showsShowLinkWarning());
    EXPECT_EQ(form.helpLine()->text(),
              "That's a link to a whole show. Open an episode in Apple Podcasts and copy its link instead.");
    EXPECT_EQ(form.helpLine()->palette().color(QPalette::WindowText), ViewPalette::orange());
    EXPECT_FALSE(form.addButton()->isEnabled());
    saveScreenshot(form, "AddMediaPopover-show-link-warning");

    // Typed onto the end of the show link still in the field. The "?i=" part makes it an episode
    // link, so the warning gives way to the hint and the button is enabled.
    QTest::keyClicks(form.linkField(), "?i=1000650000001");
    EXPECT_EQ(form.helpLine()->text(), AddMediaPopover::hint);
    EXPECT_TRUE(form.addButton()->isEnabled());

    // The host alone is not enough; something must follow the slash. Three characters, "abc",
    // already count as a valid link.
    type(form, "https://youtu.be/");
    EXPECT_FALSE(form.addButton()->isEnabled());
    QTest::keyClicks(form.linkField(), "abc");
    EXPECT_TRUE(form.addButton()->isEnabled());
}

TEST_F(AddMediaPopoverTest, ReturnSubmitsAValidLinkAndCloses)
{
    open();
    AddMediaPopover& form = openPopover();
    // The spaces are typed on purpose: the item's video ID below must come out without them.
    type(form, "  " + watchLink + "  ");
    QTest::keyClick(form.linkField(), Qt::Key_Return);
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items()[0]->source().videoID(), "dQw4w9WgXcQ");
    EXPECT_EQ(library->selectedItemID(), library->items()[0]->id());
    EXPECT_FALSE(popoverIsOpen());
}

TEST_F(AddMediaPopoverTest, RefusedTextKeepsThePopoverOpen)
{
    open();
    AddMediaPopover& form = openPopover();
    type(form, "not a link");
    QTest::keyClick(form.linkField(), Qt::Key_Return);
    EXPECT_TRUE(popoverIsOpen());
    EXPECT_EQ(form.linkField()->text(), "not a link");
    EXPECT_TRUE(library->items().isEmpty());

    // Adding an item straight to the library leaves it processing, which is the busy state the
    // following lines rely on.
    ASSERT_TRUE(library->addLink("https://youtu.be/busy"));
    type(form, watchLink);
    EXPECT_FALSE(form.addButton()->isEnabled()) << "a valid link waits while an item processes";
    QTest::keyClick(form.linkField(), Qt::Key_Return);
    EXPECT_TRUE(popoverIsOpen());
    EXPECT_EQ(library->items().size(), 1);

    // Finishing the item must enable the button without another keystroke, as the text in the
    // field has not changed since it was refused.
    library->items()[0]->setStage(VideoItem::Stage::ready());
    EXPECT_TRUE(form.addButton()->isEnabled()) << "the button follows the busy state";
    form.addButton()->click();
    EXPECT_EQ(library->items().size(), 2);
    EXPECT_FALSE(popoverIsOpen());
}

TEST_F(AddMediaPopoverTest, OpenFileClosesAndRaisesTheImporterEvenWhileBusy)
{
    open();
    // Only adding a link waits for a running item; choosing a file stays possible.
    ASSERT_TRUE(library->addLink("https://youtu.be/busy"));
    AddMediaPopover& form = openPopover();
    EXPECT_TRUE(form.openFileButton()->isEnabled());
    form.openFileButton()->click();
    EXPECT_FALSE(popoverIsOpen());
    EXPECT_TRUE(library->isFileImporterPresented());
}

TEST_F(AddMediaPopoverTest, CancelDropsTheTextAndAReopenedFormStartsEmpty)
{
    open();
    AddMediaPopover& first = openPopover();
    type(first, watchLink);
    first.cancelButton()->click();
    EXPECT_FALSE(popoverIsOpen());
    EXPECT_TRUE(library->items().isEmpty());

    // A fresh form and not the first one shown again, so the cancelled link must not have been
    // kept anywhere that would fill it in.
    AddMediaPopover& second = openPopover();
    EXPECT_TRUE(second.linkField()->text().isEmpty());
    QTest::keyClick(second.linkField(), Qt::Key_Escape);
    EXPECT_FALSE(popoverIsOpen()) << "Escape closes the popover";
}

} // namespace
