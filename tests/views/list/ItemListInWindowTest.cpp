// The item list inside the real window, at the window's default and minimum
// sizes: a row in every stage, with and without thumbnails, a long title, a
// starred row, the selected row and a hovered audio row with its play button.
#include "views/ViewTestFixture.h"

#include "views/list/VideoListPanel.h"
#include "views/window/LibraryWindow.h"

#include <QListView>
#include <QWindow>

namespace {

using Stage = VideoItem::Stage;

// The name serves as the test's parameter name, where GoogleTest accepts only letters, digits and
// underscores, and as the ending of the screenshot names.
struct WindowSizeCase {
    const char* name;
    QSize size;
};

class ItemListInWindowTest : public ViewTestFixture, public ::testing::WithParamInterface<WindowSizeCase>
{
protected:
    // A plain 16:9 picture; a different colour for each item tells the thumbnails apart in the
    // screenshots.
    static QImage picture(const QColor& colour)
    {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    // The window is built on the library and player, so a test opens the library first. The size
    // is set before showing, and the wait makes sure the window is on screen before it is captured
    // or sent mouse moves.
    LibraryWindow& showWindow()
    {
        window = std::make_unique<LibraryWindow>(*library, *player);
        window->resize(GetParam().size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    void TearDown() override
    {
        // The window was given references to the library and the player, so it is destroyed before
        // the base teardown.
        window.reset();
        ViewTestFixture::TearDown();
    }
    // For example, "every-stage" at the minimum size gives "ItemList-every-stage-minimum".
    QString shotName(const char* what) const { return QString("ItemList-%1-%2").arg(what, GetParam().name); }

    std::unique_ptr<LibraryWindow> window;
};

TEST_P(ItemListInWindowTest, EveryStageSelectedAndWithThumbnails)
{
    const StagedItems items = openWithEveryStage();
    items.downloading->setThumbnail(VideoItem::Thumbnail::generated(picture(Qt::darkCyan)));
    items.failed->setThumbnail(VideoItem::Thumbnail::generated(picture(Qt::darkRed)));
    items.ready->setThumbnail(VideoItem::Thumbnail::generated(picture(Qt::darkGreen)));
    items.summarizing->setTitle("A summarizing talk whose title runs on well past the width of the list column");
    library->setSelectedItemID(items.transcribing->id());
    LibraryWindow& w = showWindow();
    saveScreenshot(w, shotName("every-stage"));

    // The window stays open while the selection changes in the library, so these captures also
    // show the list following it.
    library->setSelectedItemID(items.ready->id());
    saveScreenshot(w, shotName("ready-selected"));
    library->setSelectedItemID(items.failed->id());
    saveScreenshot(w, shotName("failed-selected"));
}

TEST_P(ItemListInWindowTest, AHoveredAudioRowOffersPlayback)
{
    open();
    const auto second = addFinishedAudioFile("second episode.mp3");
    const auto first = addFinishedAudioFile("first episode with a name long enough to take two lines.m4a");
    // 30 minutes and 5 seconds.
    first->setDurationSeconds(1805);
    library->setFilter(LibraryFilter::audio);
    library->setSelectedItemID(first->id());
    LibraryWindow& w = showWindow();
    QListView* list = w.listPanel()->listView();
    const QRect secondRow = list->visualRect(list->model()->index(1, 0));
    ASSERT_TRUE(secondRow.isValid());
    QWindow* handle = w.windowHandle();
    // visualRect() is in viewport coordinates while the moves go to the native window, hence
    // mapTo(). The first move enters the row near its right edge and the second travels inside it,
    // to 40 pixels from the left.
    QTest::mouseMove(handle, list->viewport()->mapTo(&w, QPoint(secondRow.right() - 5, secondRow.center().y())));
    QTest::mouseMove(handle, list->viewport()->mapTo(&w, QPoint(secondRow.left() + 40, secondRow.center().y())));
    QCoreApplication::processEvents();
    saveScreenshot(w, shotName("audio-hovered"));
    // Hovering alone must not change the item's stage.
    EXPECT_EQ(second->stage(), Stage::ready());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ItemListInWindowTest,
                         ::testing::Values(WindowSizeCase{"default", LibraryWindow::defaultWindowSize},
                                           WindowSizeCase{"minimum", LibraryWindow::minimumWindowSize}),
                         [](const ::testing::TestParamInfo<WindowSizeCase>& info) { return std::string(info.param.name); });

} // namespace
