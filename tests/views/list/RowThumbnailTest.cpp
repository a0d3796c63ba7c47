// A stored thumbnail is decoded on the pool when its row is first painted,
// once, and a picture that does not decode leaves the placeholder.
#include "views/ViewTestFixture.h"

#include "views/list/ThumbnailLoader.h"
#include "views/list/VideoListPanel.h"
#include "views/list/VideoRowDelegate.h"

#include <QThreadPool>

namespace {

class RowThumbnailTest : public ViewTestFixture
{
protected:
    /// Lets every decode handed to the pool finish and deliver its picture.
    static void finishDecoding()
    {
        // The order matters: once the pool is idle, the finished pictures may still be waiting as
        // events for this thread, and processEvents() delivers them. A failed assertion here ends
        // only this helper, not the test that called it.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
        QCoreApplication::processEvents();
    }
    // The item gets only the file's address; nothing is decoded at this point.
    VideoLibrary::ItemPointer openWithStoredThumbnail(const QString& file)
    {
        writeLibrary({youtubeRecord("Talk")});
        open();
        const auto item = library->items().first();
        item->setThumbnail(VideoItemThumbnail::stored(QUrl::fromLocalFile(file)));
        return item;
    }
};

TEST_F(RowThumbnailTest, AStoredThumbnailIsDecodedOnlyOnceShown)
{
    const QString file = folder.filePath("thumb.png");
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    ASSERT_TRUE(picture.save(file, "PNG"));
    const QUrl url = QUrl::fromLocalFile(file);
    const auto item = openWithStoredThumbnail(file);

    VideoListPanel view(*library, *player);
    view.resize(340, 300);
    // Waiting here rules out a decode that is merely still running, so the empty results below
    // mean that none was asked for.
    finishDecoding();
    EXPECT_TRUE(VideoRowDelegate::thumbnailImage(*item).isNull());
    EXPECT_FALSE(ThumbnailLoader::shared().cached(url)) << "a row never shown decodes nothing";

    view.show();
    // The wait runs the event loop, which both paints the row and brings the decoded picture back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !VideoRowDelegate::thumbnailImage(*item).isNull(); }, 60'000));
    const auto cached = ThumbnailLoader::shared().cached(url);
    ASSERT_TRUE(cached);
    // PNG is lossless, so the pixel has to match exactly.
    EXPECT_EQ(cached->pixel(0, 0), picture.pixel(0, 0));
    saveScreenshot(view, "VideoRowDelegate-stored-thumbnail");

    // This item is in no list and was never painted; it shares only the URL, which is the key to
    // the cached picture.
    VideoItem second(VideoItem::Source::localFile(QUrl()), QString("Another row"));
    second.setThumbnail(VideoItemThumbnail::stored(url));
    EXPECT_FALSE(VideoRowDelegate::thumbnailImage(second).isNull()) << "another row takes the decoded image at once";
}

TEST_F(RowThumbnailTest, AStoredThumbnailThatDoesNotDecodeKeepsThePlaceholder)
{
    const QString file = folder.filePath("broken.png");
    // The file exists and can be read, so it is the decoding that fails.
    touch(file, "not an image");
    const auto item = openWithStoredThumbnail(file);

    VideoListPanel view(*library, *player);
    view.resize(340, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.grab(); // the row is painted and asks for its picture
    // After this an empty image means the decode failed, not that it is still pending.
    finishDecoding();
    EXPECT_TRUE(VideoRowDelegate::thumbnailImage(*item).isNull());
}

} // namespace
