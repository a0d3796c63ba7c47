/*
 * Checks that a cache of item records hands back the same record while an item stays as it was,
 * and a new one once it has changed. The tests ask for a record, change something and ask again.
 * Comparing the returned handles tells sharing from rebuilding, while comparing what they point to
 * with a direct mapping tells whether the content is right. The store and root() have to name the
 * same folder, because the record holds media paths relative to it.
 */
#include "library/folder/LibraryStore.h"
#include "library/folder/VideoItemRecordCache.h"
#include "library/folder/VideoItemRecordMapping.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

class VideoItemRecordCacheTest : public ::testing::Test
{
protected:
    QString root() const { return folder.filePath("Library"); }
    std::shared_ptr<VideoItem> youtubeItem()
    {
        return std::make_shared<VideoItem>(
            VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=abc"), "abc"), "A talk");
    }

    QTemporaryDir folder;
    LibraryStore store{QUrl::fromLocalFile(folder.filePath("Library"))};
    VideoItemRecordCache cache;
};

TEST_F(VideoItemRecordCacheTest, AnUnchangedItemSharesItsLastRecord)
{
    const auto item = youtubeItem();
    const auto first = cache.record(*item, &store);
    EXPECT_EQ(cache.record(*item, &store), first);
    EXPECT_EQ(*first, VideoItemRecordMapping::record(*item, &store));
}

struct Change {
    const char* name;
    std::function<void(VideoItem&, const QString& root)> apply;
    // Looks at the changed field in the new record, so a record that was rebuilt with the old
    // value fails too.
    std::function<bool(const VideoItemRecord&)> shows;
};

class VideoItemRecordCacheChangeTest : public VideoItemRecordCacheTest, public ::testing::WithParamInterface<Change>
{
};

TEST_P(VideoItemRecordCacheChangeTest, AChangedItemGetsAFreshRecord)
{
    const auto item = youtubeItem();
    const auto other = youtubeItem();
    const auto before = cache.record(*item, &store);
    // A second item is recorded as well, so that a cache which dropped everything on one change
    // would be caught below.
    const auto otherBefore = cache.record(*other, &store);
    GetParam().apply(*item, root());

    const auto after = cache.record(*item, &store);
    EXPECT_NE(after, before);
    EXPECT_TRUE(GetParam().shows(*after));
    EXPECT_EQ(*after, VideoItemRecordMapping::record(*item, &store));
    EXPECT_EQ(cache.record(*other, &store), otherBefore) << "the other item's record is shared still";
    EXPECT_EQ(cache.record(*item, &store), after) << "and this one from now on";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, VideoItemRecordCacheChangeTest,
    ::testing::Values(
        Change{"Star", [](VideoItem& item, const QString&) { item.setStarred(true); },
               [](const VideoItemRecord& record) { return record.isStarred == true; }},
        Change{"Title", [](VideoItem& item, const QString&) { item.setTitle("Renamed"); },
               [](const VideoItemRecord& record) { return record.title == "Renamed"; }},
        Change{"SummaryModel", [](VideoItem& item, const QString&) { item.setSummaryModel("m"); },
               [](const VideoItemRecord& record) { return record.summaryModel == "m"; }},
        // Plain fields announce nothing, yet the record follows them.
        Change{"AudioDownloaded",
               [](VideoItem& item, const QString& root) {
                   // The file lies under the store's root, so root + "/Media/abc.m4a" has to come
                   // out as "Media/abc.m4a".
                   item.setAudioURL(QUrl::fromLocalFile(root + "/Media/abc.m4a"));
               },
               [](const VideoItemRecord& record) { return record.audioPath == "Media/abc.m4a"; }}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST_F(VideoItemRecordCacheTest, RemovedAudioLeavesTheRecord)
{
    const auto item = youtubeItem();
    item->setAudioURL(QUrl::fromLocalFile(root() + "/Media/abc.m4a"));
    // Puts a record with the path into the cache first, so the check below fails if clearing the
    // URL doesn't count as a change.
    ASSERT_TRUE(cache.record(*item, &store)->audioPath);
    item->setAudioURL(std::nullopt);
    EXPECT_FALSE(cache.record(*item, &store)->audioPath);
}

TEST_F(VideoItemRecordCacheTest, ALocalFileWithoutBookmarkTriesAgainAtEveryRecord)
{
    const QString file = folder.filePath("later.mp4");
    VideoItem item(VideoItem::Source::localFile(QUrl::fromLocalFile(file)), "later");
    // Between this record and the next nothing is set on the item; a file merely appears on disk.
    // An unchanged item is therefore no reason to keep a record that lacks its bookmark.
    EXPECT_FALSE(cache.record(item, &store)->source.bookmark) << "no file yet";

    QFile created(file);
    ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    created.close();
    const auto record = cache.record(item, &store);
    ASSERT_TRUE(record->source.bookmark);
    EXPECT_EQ(record->source.bookmark, item.sourceBookmark());
    // Making the last record also gave the item its bookmark, and that is a change of the item in
    // itself. The cache has to count it as seen, or this call would build yet another record.
    EXPECT_EQ(cache.record(item, &store), record) << "with its bookmark made, the record is kept";
}

TEST_F(VideoItemRecordCacheTest, AnotherItemInTheSamePlaceIsNotTakenForTheFirst)
{
    // A new item may be allocated where a removed one lived; its revision differs.
    alignas(VideoItem) unsigned char storage[sizeof(VideoItem)];
    auto* first = new (storage) VideoItem(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=a"), "a"), "A");
    const auto before = cache.record(*first, &store);
    // The bytes are raw storage, so the destructor is called by hand before the second item is
    // built at the same address.
    first->~VideoItem();
    auto* second = new (storage) VideoItem(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=b"), "b"), "B");
    EXPECT_EQ(cache.record(*second, &store)->title, "B");
    EXPECT_NE(cache.record(*second, &store), before);
    second->~VideoItem();
}

} // namespace
