/*
 * Drives the form that adds a link or a file by typing into it, pressing its buttons and reading
 * back the library, the clipboard and the drawn pixels. Each test calls open() first, because the
 * form is built over `*library`, and then puts the form in a popover that hangs from a plain
 * button. The base set-up clears the clipboard, so a form starts empty unless the test puts text
 * there before opening it. Rounds over styles and palettes delete their popover at the end, while
 * that style or palette is still set.
 */
#include "views/ViewTestFixture.h"

#include "views/ButtonFill.h"
#include "views/ContrastCheck.h"
#include "views/DarkPalette.h"
#include "views/DesktopStyle.h"

#include "views/adding/AddMediaPopover.h"
#include "views/widgets/Popover.h"
#include "views/widgets/ViewPalette.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// ReturnSubmitsAValidLinkAndCloses expects the part after `v=` back as the item's video ID.
const QString watchLink = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
// Lacks the `i` parameter that names an episode; typing `?i=1000650000001` behind it makes it a
// link the form accepts.
const QString showLink = "https://podcasts.apple.com/us/podcast/some-show/id1234567890";
const QString episodeLink = "https://podcasts.apple.com/us/podcast/some-show/id1234567890?i=1000650000001";

class AddMediaPopoverTest : public ViewTestFixture
{
protected:
    void SetUp() override
    {
        ViewTestFixture::SetUp();
        anchor = std::make_unique<QPushButton>("Add Media");
        anchor->show();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the anchor goes while what the base fixture set up still stands.
        anchor.reset();
        ViewTestFixture::TearDown();
    }
    /// Opens a popover with a new form, as a presenter does.
    AddMediaPopover& openPopover()
    {
        auto* popover = new Popover(anchor.get(), addMediaPopoverContent(*library));
        popover->present();
        current = popover;
        // The cast gives null for content of another class and the result is dereferenced at once,
        // so addMediaPopoverContent() has to return an AddMediaPopover.
        return *qobject_cast<AddMediaPopover*>(popover->content());
    }
    // Covers both ways a popover can go: hidden, or deleted, which turns the QPointer null.
    bool popoverIsOpen() const { return current && current->isVisible(); }
    void type(AddMediaPopover& form, const QString& text)
    {
        // Drops prefilled or earlier text first. The keys then arrive one by one, so the form also
        // sees each unfinished text on the way.
        form.linkField()->clear();
        QTest::keyClicks(form.linkField(), text);
    }

    std::unique_ptr<QPushButton> anchor;
    QPointer<Popover> current;
};

// "Add & Process" is the prominent button while it can act, filled with the
// accent colour under every desktop style, and greyed while it cannot.
TEST_F(AddMediaPopoverTest, AddAndProcessIsTheProminentButton)
{
    open();
    for (const QString& name : DesktopStyle::names()) {
        // Made before the form, so that the widgets are built under this style, and undone at the
        // end of the round.
        const DesktopStyle style(name);
        ASSERT_TRUE(style.isSet()) << name.toStdString();
        AddMediaPopover& form = openPopover();
        QPushButton& add = *form.addButton();
        type(form, watchLink);
        ASSERT_TRUE(add.isEnabled());
        saveScreenshot(form, "AddMediaPopover-" + name);
        // The sample is taken 4 logical pixels in from the left edge, so it reads the fill and not
        // the label.
        EXPECT_EQ(buttonFill(add), add.palette().color(QPalette::Highlight)) << name.toStdString();
        type(form, "not a link");
        ASSERT_FALSE(add.isEnabled());
        EXPECT_NE(buttonFill(add), add.palette().color(QPalette::Highlight)) << name.toStdString();
        // Must come before `style` ends, or the old form would live through the change back to the
        // previous style.
        delete current.data();
    }
}

TEST_F(AddMediaPopoverTest, AClipboardLinkIsOfferedTrimmed)
{
    open();
    // The line break has to be missing from the field yet still be on the clipboard afterwards.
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
    // Plain words, a watch address on another host, and a show link, which the form recognises but
    // cannot add.
    for (const QString& text : {QString("just some words"), QString("https://example.com/watch?v=abc"), showLink}) {
        QApplication::clipboard()->setText(text);
        AddMediaPopover& form = openPopover();
        EXPECT_TRUE(form.linkField()->text().isEmpty()) << text.toStdString();
        EXPECT_FALSE(form.addButton()->isEnabled());
        current->close();
    }
}

// The show-link warning is orange and reads as text (4.5:1 at least) on the
// popover, on a light and on a dark palette.
TEST_F(AddMediaPopoverTest, TheShowLinkWarningIsAReadableOrange)
{
    open();
    for (const bool darkPalette : {false, true}) {
        // Optional, so that the light round leaves the palette alone. It is declared before the
        // form, which therefore gets its colours from the palette of its round.
        std::optional<DarkPalette> dark;
        if (darkPalette)
            dark.emplace();
        AddMediaPopover& form = openPopover();
        type(form, showLink);
        ASSERT_TRUE(form.showsShowLinkWarning());
        const char* name = darkPalette ? "dark" : "light";
        saveScreenshot(form, QString("AddMediaPopover-show-link-warning-%1").arg(name));
        QLabel& line = *form.helpLine();
        const QColor text = line.palette().color(QPalette::WindowText);
        const QColor background = line.palette().color(line.backgroundRole());
        EXPECT_GE(ContrastCheck::ratio(text, background), 4.5) << name;
        // hsvHueF() runs from 0 to 1, so times 360 it is in degrees. The warning may be lighter or
        // darker than the plain orange to gain contrast, but its hue may move by 8 degrees at
        // most.
        EXPECT_NEAR(text.hsvHueF() * 360, ViewPalette::orange().hsvHueF() * 360, 8) << name << ": still orange";
        const QImage drawn = line.grab().toImage();
        // Smoothed letter edges mix text and background, so the best pixel counts here, not an
        // average.
        EXPECT_GE(ContrastCheck::strongest(drawn, line.rect(), background), 4.5) << name << ": as drawn";
        delete current.data();
    }
}

TEST_F(AddMediaPopoverTest, TheFormValidatesAsTheUserTypes)
{
    open();
    AddMediaPopover& form = openPopover();
    EXPECT_EQ(form.helpLine()->text(), AddMediaPopover::hint);
    // The check above ties the label to the constant; this one pins the wording itself.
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
    EXPECT_EQ(form.helpLine()->palette().color(QPalette::WindowText), ViewPalette::orangeOn(form.helpLine()));
    EXPECT_FALSE(form.addButton()->isEnabled());
    saveScreenshot(form, "AddMediaPopover-show-link-warning");

    // Typed behind the show link without clearing, which turns it into an episode link: the
    // warning goes and the button comes on.
    QTest::keyClicks(form.linkField(), "?i=1000650000001");
    EXPECT_EQ(form.helpLine()->text(), AddMediaPopover::hint);
    EXPECT_TRUE(form.addButton()->isEnabled());

    // The short address is refused while it has no video ID. Three letters are enough, so the form
    // does not insist on an ID of full length.
    type(form, "https://youtu.be/");
    EXPECT_FALSE(form.addButton()->isEnabled());
    QTest::keyClicks(form.linkField(), "abc");
    EXPECT_TRUE(form.addButton()->isEnabled());
}

TEST_F(AddMediaPopoverTest, ReturnSubmitsAValidLinkAndCloses)
{
    open();
    AddMediaPopover& form = openPopover();
    type(form, "  " + watchLink + "  ");
    QTest::keyClick(form.linkField(), Qt::Key_Return);
    // Stops the test here if nothing was added, since the next lines read item 0.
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

    // This item stays in progress until the test sets its stage below, which keeps the library
    // busy.
    ASSERT_TRUE(library->addLink("https://youtu.be/busy"));
    type(form, watchLink);
    EXPECT_FALSE(form.addButton()->isEnabled()) << "a valid link waits while an item processes";
    QTest::keyClick(form.linkField(), Qt::Key_Return);
    EXPECT_TRUE(popoverIsOpen());
    EXPECT_EQ(library->items().size(), 1);

    // No key is pressed after this, so the button can come on only by following the item. The link
    // typed above is still in the field and is what the click adds.
    library->items()[0]->setStage(VideoItem::Stage::ready());
    EXPECT_TRUE(form.addButton()->isEnabled()) << "the button follows the busy state";
    form.addButton()->click();
    EXPECT_EQ(library->items().size(), 2);
    EXPECT_FALSE(popoverIsOpen());
}

TEST_F(AddMediaPopoverTest, OpenFileClosesAndRaisesTheImporterEvenWhileBusy)
{
    open();
    // A busy library holds back links but not the choice of a file.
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

    // The clipboard is still empty, so text in this field could only have come from the first
    // form.
    AddMediaPopover& second = openPopover();
    EXPECT_TRUE(second.linkField()->text().isEmpty());
    QTest::keyClick(second.linkField(), Qt::Key_Escape);
    EXPECT_FALSE(popoverIsOpen()) << "Escape closes the popover";
}

/// The mean colour of the middle of a widget as drawn.
QColor middleColour(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    // The grab is in device pixels, the rectangle in logical ones: at a ratio of 2, a 200 by 60
    // image gives 100 by 30, and 88 by 18 without the 6 pixel rim that holds the border. The
    // widget must be larger than 12 pixels each way, or `count` stays 0.
    const QRect middle = QRect(QPoint(), image.size() / image.devicePixelRatio()).adjusted(6, 6, -6, -6);
    double red = 0, green = 0, blue = 0;
    int count = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const QColor pixel = image.pixelColor(QPoint(x, y) * image.devicePixelRatio());
            red += pixel.redF();
            green += pixel.greenF();
            blue += pixel.blueF();
            ++count;
        }
    }
    return QColor::fromRgbF(float(red / count), float(green / count), float(blue / count));
}

TEST_F(AddMediaPopoverTest, TheAddButtonShowsItsAmpersandAndLooksDisabledWhenItCannotAct)
{
    open();
    AddMediaPopover& form = openPopover();
    QPushButton* add = form.addButton();
    // A doubled ampersand is drawn as one and marks no shortcut letter.
    EXPECT_TRUE(QKeySequence::mnemonic(add->text()).isEmpty()) << "no letter is taken as a mnemonic";
    EXPECT_EQ(QString(add->text()).replace("&&", "&"), "Add & Process");

    ASSERT_FALSE(add->isEnabled());
    const QColor disabled = middleColour(*add);
    saveScreenshot(form, "AddMediaPopover-add-disabled");
    type(form, watchLink);
    ASSERT_TRUE(add->isEnabled());
    const QColor enabled = middleColour(*add);
    saveScreenshot(form, "AddMediaPopover-add-enabled");
    // Sum of the three channel differences, from 0 to 3. A change of 0.12 in each channel gives
    // 0.36 and passes.
    const double distance = std::abs(enabled.redF() - disabled.redF()) + std::abs(enabled.greenF() - disabled.greenF())
        + std::abs(enabled.blueF() - disabled.blueF());
    EXPECT_GT(distance, 0.3) << "enabled " << enabled.name().toStdString() << ", disabled "
                             << disabled.name().toStdString();
}

TEST_F(AddMediaPopoverTest, APopoverStaysInsideTheWindowOfItsAnchor)
{
    open();
    QWidget window;
    window.setGeometry(220, 40, 500, 300);
    auto* button = new QPushButton("Add Media", &window);
    // The button sits in the window's left corner on purpose. The form is 330 wide, so centred
    // under the button it would start at 220 + 50 - 165 = 105, left of the window at 220, and has
    // to be moved in.
    button->setGeometry(0, 0, 100, 28);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* popover = new Popover(button, addMediaPopoverContent(*library));
    popover->present();
    QPointer<Popover> guard(popover);
    const QRect frame = window.frameGeometry();
    const QRect placed = popover->frameGeometry();
    EXPECT_GE(placed.left(), frame.left()) << "popover at " << placed.left() << ", window at " << frame.left();
    EXPECT_LE(placed.right(), frame.right());
    const QRect anchor(button->mapToGlobal(QPoint()), button->size());
    EXPECT_GE(placed.top(), anchor.bottom()) << "it opens below its anchor";
    EXPECT_LE(placed.top(), anchor.bottom() + 12);
    // The two overlap sideways by at least one column, so moving the popover in has not parted it
    // from its button.
    EXPECT_TRUE(placed.left() <= anchor.right() && placed.right() >= anchor.left()) << "next to its anchor";
    if (guard)
        guard->close();
}

} // namespace
