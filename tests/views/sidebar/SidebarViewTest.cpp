#include "views/ViewTestFixture.h"

#include "views/ContrastCheck.h"
#include "views/sidebar/SidebarView.h"

#include <QListWidget>

namespace {

using SidebarViewTest = ViewTestFixture;

TEST_F(SidebarViewTest, TheSelectedFilterKeepsItsIconVisible)
{
    openWithEveryStage();
    SidebarView view(*library, *player);
    view.resize(220, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QListWidget* list = view.filterList();
    ASSERT_EQ(list->currentRow(), 0);

    const QImage image = view.grab().toImage();
    const QPoint origin = list->viewport()->mapTo(&view, QPoint());
    const QRect rowArea = list->visualItemRect(list->item(0)).translated(origin);
    const QColor selection = ContrastCheck::colourAt(image, {rowArea.right() - 3, rowArea.center().y()});
    // The icon sits before the text, in the first icon-width of the row; its
    // thin strokes are drawn in the selection's text colour, not tinted with it.
    const QRect iconArea(rowArea.left(), rowArea.top(), list->iconSize().width() + 6, rowArea.height());
    EXPECT_GE(ContrastCheck::strongest(image, iconArea, selection), 1.6);
    saveScreenshot(view, "SidebarView-selected-filter");
}

} // namespace
