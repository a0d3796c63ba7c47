/*
 * Checks when a stored thumbnail is read from disk and what the view shows until then or when
 * reading fails. The view and the shared loader are watched together: setting a thumbnail on a
 * hidden view starts nothing, showing it starts the decoding, and the result stays in the loader.
 * That loader lives on between tests, so each one uses a file in its own temporary folder.
 */
#include "views/list/ThumbnailLoader.h"
#include "views/list/VideoThumbnailView.h"

#include "support/Screenshot.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(VideoThumbnailView, AStoredThumbnailIsDecodedOnlyOnceShown)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("thumb.png");
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    ASSERT_TRUE(picture.save(file, "PNG"));
    const QUrl url = QUrl::fromLocalFile(file);

    VideoThumbnailView view;
    view.setThumbnail(VideoItemThumbnail::stored(url), MediaKind::video);
    EXPECT_FALSE(view.showsImage());
    EXPECT_FALSE(ThumbnailLoader::shared().isLoading(url)) << "a row never shown decodes nothing";
    EXPECT_FALSE(ThumbnailLoader::shared().cached(url));

    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.showsImage(); }, 60'000));
    const auto cached = ThumbnailLoader::shared().cached(url);
    ASSERT_TRUE(cached);
    // Compares a pixel with the source, so the cached image is known to be the file's picture and
    // not a placeholder.
    EXPECT_EQ(cached->pixel(0, 0), picture.pixel(0, 0));
    saveScreenshot(view, "VideoThumbnailView-stored-thumbnail");

    VideoThumbnailView second; // another row of the same item takes the cached image at once
    second.setThumbnail(VideoItemThumbnail::stored(url), MediaKind::video);
    EXPECT_TRUE(second.showsImage());
}

TEST(VideoThumbnailView, AStoredThumbnailThatDoesNotDecodeKeepsThePlaceholder)
{
    QTemporaryDir folder;
    const QString file = folder.filePath("thumb.png");
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();

    const QUrl url = QUrl::fromLocalFile(file);
    VideoThumbnailView view;
    view.setThumbnail(VideoItemThumbnail::stored(url), MediaKind::video);
    view.show();
    // Waits for the recorded failure first; checked earlier, the placeholder could just mean that
    // decoding was still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ThumbnailLoader::shared().hasFailed(url); }, 60'000));
    EXPECT_FALSE(view.showsImage());
}

} // namespace
