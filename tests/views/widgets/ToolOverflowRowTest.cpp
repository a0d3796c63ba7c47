/*
 * Drives a row of four equal buttons through different widths and checks which stay on the row and
 * which move behind "More". Each test starts from the same visible row, resizes it and then reads
 * the outcome from button visibility, overflowed() and the menu's entries. Widths are computed
 * from the button width, the row's spacing and the size of "More", so the tests hold for whatever
 * size the style gives that button. Menu entries are chosen with real mouse clicks.
 */
#include "views/widgets/Popover.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/widgets/ToolOverflowRow.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int buttonWidth = 40;

class ToolOverflowRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        row = std::make_unique<ToolOverflowRow>();
        for (const char* name : {"first", "second", "third", "fourth"}) {
            auto* button = new QToolButton;
            button->setObjectName(name);
            button->setText(name);
            // A fixed size takes fonts and style out of the sum, so wholeWidth() is exact.
            button->setFixedSize(buttonWidth, 24);
            row->addWidget(button);
            buttons.append(button);
        }
        // isVisible() is true only when the ancestors are visible too, so the row must be shown
        // before any test asks a button.
        row->show();
    }

    // The smallest width at which all four buttons fit without "More": 4 * 40 = 160, plus the
    // three gaps between them.
    int wholeWidth() const { return 4 * buttonWidth + 3 * ToolOverflowRow::spacing; }

    /// The "More" menu opened as a click on "More" opens it; its entries.
    QList<QAction*> openMenu()
    {
        row->overflowMenu()->popup(row->overflowButton()->mapToGlobal(QPoint(0, row->overflowButton()->height())));
        // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a list.
        EXPECT_TRUE(QTest::qWaitFor([&] { return row->overflowMenu()->isVisible(); }, 60'000));
        return row->overflowMenu()->actions();
    }
    // The menu must be open already, since the click is aimed at the entry's place inside it.
    // Going through the mouse also closes the menu as it would for a user.
    void choose(QAction* action)
    {
        QMenu* menu = row->overflowMenu();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }

    std::unique_ptr<ToolOverflowRow> row;
    QList<QToolButton*> buttons;
};

TEST_F(ToolOverflowRowTest, WhatDoesNotFitGoesBehindMoreFromTheEnd)
{
    const int narrowest = row->minimumSizeHint().width();
    // Covers spare room, the exact fit, one pixel too few, room for only some buttons, and the
    // narrowest width. The exact fit and the pixel below it pin down the boundary.
    for (const int width : {wholeWidth() + 30, wholeWidth(), wholeWidth() - 1, 2 * buttonWidth + 30, narrowest}) {
        row->resize(width, 30);
        QList<QWidget*> shown;
        for (QToolButton* button : buttons) {
            if (button->isVisible())
                shown.append(button);
        }
        const QList<QWidget*> overflowed = row->overflowed();
        EXPECT_EQ(shown.size() + overflowed.size(), buttons.size()) << width;
        // Shown and overflowed buttons, read one after the other, must give the original order.
        // With two shown, button 2 is compared with overflowed[0].
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QWidget* button = buttons[i];
            // The ones shown come first, in order, and lie whole inside the row.
            EXPECT_EQ(i < shown.size() ? shown[i] : overflowed[i - shown.size()], button) << width;
            if (button->isVisible())
                EXPECT_TRUE(row->rect().contains(button->geometry())) << width << button->objectName().toStdString();
        }
        const bool overflowing = !overflowed.isEmpty();
        EXPECT_EQ(overflowing, width < wholeWidth()) << width;
        EXPECT_EQ(row->overflowButton()->isVisible(), overflowing) << width;
        if (overflowing) {
            EXPECT_TRUE(row->rect().contains(row->overflowButton()->geometry())) << width;
            // At the narrowest width no button is shown, and last() must not be called on an empty
            // list.
            if (!shown.isEmpty())
                EXPECT_GT(row->overflowButton()->x(), shown.last()->geometry().right()) << width;
        }
    }
    EXPECT_EQ(row->overflowed().size(), buttons.size()) << "at the narrowest only \"More\" is left";
}

TEST_F(ToolOverflowRowTest, TheMenuOffersTheHiddenButtonsAndActsAsTheirClick)
{
    buttons[2]->setEnabled(false);
    // Hidden this way, a button is neither on the row nor counted as overflowed, so it gets no
    // menu entry. That is why only three texts are expected below.
    row->setWidgetShown(buttons[3], false); // does not belong on the row now
    row->resize(row->minimumSizeHint().width(), 30);
    EXPECT_TRUE(buttons[3]->isHidden());
    EXPECT_FALSE(row->overflowed().contains(buttons[3]));

    const QList<QAction*> entries = openMenu();
    QStringList texts;
    for (QAction* entry : entries)
        texts.append(entry->text());
    EXPECT_EQ(texts, (QStringList{"first", "second", "third"}));
    EXPECT_TRUE(entries[0]->isEnabled());
    EXPECT_FALSE(entries[2]->isEnabled()) << "a disabled button's entry is disabled";

    // Watches the hidden button's own signal: choosing the entry must reach whatever is connected
    // to the button, exactly once.
    QSignalSpy clicked(buttons[1], &QToolButton::clicked);
    choose(entries[1]);
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_FALSE(row->overflowMenu()->isVisible());

    // Shown again and given room: back on the row.
    row->setWidgetShown(buttons[3], true);
    row->resize(wholeWidth(), 30);
    EXPECT_TRUE(row->overflowed().isEmpty());
    EXPECT_TRUE(buttons[3]->isVisible());
    EXPECT_FALSE(row->overflowButton()->isVisible());
}

TEST_F(ToolOverflowRowTest, AButtonWithAPopoverOpensItBelowMore)
{
    auto* presenter = new PopoverPresenter(buttons[0], [] { return new QLabel("panel"); }, buttons[0]);
    row->resize(row->minimumSizeHint().width(), 30);
    ASSERT_TRUE(row->overflowed().contains(buttons[0]));

    choose(openMenu().value(0));
    ASSERT_TRUE(presenter->isPresented());
    // The button itself is hidden at this width, so the popover has to point at "More" instead.
    EXPECT_EQ(presenter->popover()->anchor(), row->overflowButton());
    presenter->dismiss();
}

TEST_F(ToolOverflowRowTest, ADeletedButtonLeavesTheRow)
{
    row->resize(wholeWidth() - 1, 30);
    ASSERT_FALSE(row->overflowed().isEmpty());
    // takeLast() removes the pointer from the list before the button is deleted, leaving no
    // dangling entry. Three buttons need 120 plus two gaps, which fits in the current 159 plus
    // three gaps.
    delete buttons.takeLast();
    EXPECT_TRUE(row->overflowed().isEmpty()) << "the other three fit";
    EXPECT_FALSE(row->overflowButton()->isVisible());
}

TEST_F(ToolOverflowRowTest, AButtonKeptOnTheBarGoesBehindMoreLast)
{
    row->keepOnBar(buttons[1]);
    // What "More" takes up beside other buttons: its own width and one gap. Adding 40 to it leaves
    // room for exactly one button.
    const int more = row->overflowButton()->sizeHint().width() + ToolOverflowRow::spacing;
    // Room for one button beside "More": the kept one, not the first.
    row->resize(more + buttonWidth, 30);
    EXPECT_EQ(row->overflowed(), (QList<QWidget*>{buttons[0], buttons[2], buttons[3]}));
    EXPECT_TRUE(buttons[1]->isVisible());
    EXPECT_TRUE(row->rect().contains(buttons[1]->geometry()));
    EXPECT_GT(row->overflowButton()->x(), buttons[1]->geometry().right());

    // Room for two: the kept one and the first, in row order.
    row->resize(more + 2 * buttonWidth + ToolOverflowRow::spacing, 30);
    EXPECT_EQ(row->overflowed(), (QList<QWidget*>{buttons[2], buttons[3]}));
    // Keeping a button decides only who stays, not where it stands: the first button is still to
    // the left of the kept second one.
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());

    row->resize(row->minimumSizeHint().width(), 30);
    EXPECT_EQ(row->overflowed().size(), buttons.size()) << "at the narrowest even the kept one goes";
}

TEST_F(ToolOverflowRowTest, TheMenuShowsEachButtonsTipAndItsMenuText)
{
    buttons[0]->setToolTip("Copy summary");
    ToolOverflowRow::setMenuText(buttons[0], "Copy Summary");
    buttons[1]->setToolTip("Add to Starred");
    row->resize(row->minimumSizeHint().width(), 30);

    const QList<QAction*> entries = openMenu();
    EXPECT_TRUE(row->overflowMenu()->toolTipsVisible());
    // Stops the test before the indexing below if an entry is missing.
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), "Copy Summary");
    EXPECT_EQ(entries[0]->toolTip(), "Copy summary");
    EXPECT_EQ(entries[1]->text(), "second") << "without a menu text, the button's own";
    EXPECT_EQ(entries[1]->toolTip(), "Add to Starred");
    row->overflowMenu()->close();
}

} // namespace
