/*
 * Checks the item list on its own, without a library around it: the rows it announces, its lookups
 * by id and by item, its busy state and its counts. The parameterized suites fill a list, apply
 * one change and then walk the rows, comparing the lookups with where the items really are. The
 * later tests set stages and stars on the items themselves and expect the list to follow. Items
 * are shared pointers, so a test can hold one past its removal or past the end of the list.
 */
#include "library/items/LibraryItems.h"

#include "support/TestCaseName.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using ItemPointer = LibraryItems::ItemPointer;

ItemPointer video(const QString& title)
{
    auto item = std::make_shared<VideoItem>(
        VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=" + title), title), title);
    // A new YouTube item starts as downloading. Without this the list would be busy from the start
    // and the item would count as in progress.
    item->setStage(VideoItem::Stage::ready());
    return item;
}

/// What the list announces, in order, with the rows each signal names and
/// whether the rows it names as going are still listed when it says so.
QStringList recordSignals(LibraryItems& items, const std::function<void()>& change)
{
    QStringList heard;
    const auto rows = [](const char* name, qsizetype first, qsizetype last) {
        return QStringLiteral("%1 %2-%3").arg(QLatin1String(name)).arg(first).arg(last);
    };
    // The connections end with this object when the function returns, so a later change to the
    // list can't reach heard, which is gone by then.
    QObject context;
    QObject::connect(&items, &LibraryItems::rowsInserted, &context,
                     [&](qsizetype first, qsizetype last) { heard.append(rows("inserted", first, last)); });
    QObject::connect(&items, &LibraryItems::rowsAboutToBeRemoved, &context, [&](qsizetype first, qsizetype last) {
        // The size is read while the signal is being delivered. With three items, row 1 gives 1 <
        // 3 and so "going 1-1 listed".
        heard.append(rows("going", first, last) + (last < items.size() ? " listed" : " gone"));
    });
    QObject::connect(&items, &LibraryItems::rowsRemoved, &context,
                     [&](qsizetype first, qsizetype last) { heard.append(rows("removed", first, last)); });
    QObject::connect(&items, &LibraryItems::listReset, &context, [&] { heard.append("reset"); });
    change();
    return heard;
}

struct RowsCase {
    const char* name;
    // Gets the three starting items as well, so a case can name the one it removes even after its
    // row has moved.
    std::function<void(LibraryItems&, const QList<ItemPointer>& abc)> change;
    QStringList announced;
    QStringList titlesAfter;
};

class LibraryItemsRowsTest : public ::testing::TestWithParam<RowsCase>
{
};

// Starting from A, B, C: each change names its rows, and every item's row
// is found through the index afterwards.
TEST_P(LibraryItemsRowsTest, EachChangeAnnouncesItsRowsAndKeepsTheIndex)
{
    LibraryItems items;
    const QList<ItemPointer> abc{video("A"), video("B"), video("C")};
    // Filled before recordSignals connects, so the reset this causes isn't part of what is heard.
    items.replaceAll(abc);

    const QStringList heard = recordSignals(items, [&] { GetParam().change(items, abc); });
    EXPECT_EQ(heard, GetParam().announced);

    QStringList titles;
    for (qsizetype row = 0; row < items.size(); ++row) {
        const ItemPointer& item = items.all()[row];
        titles.append(item->title());
        EXPECT_EQ(items.rowOf(item->id()), row) << item->title().toStdString();
        EXPECT_EQ(items.item(item->id()), item);
    }
    EXPECT_EQ(titles, GetParam().titlesAfter);
    // Starting items that have left the list must have left the index too: their row is -1 and
    // their id finds no item.
    for (const ItemPointer& item : abc) {
        if (!titles.contains(item->title())) {
            EXPECT_EQ(items.rowOf(item->id()), -1);
            EXPECT_FALSE(items.item(item->id()));
        }
    }
}

// A whole new list, even an empty one, is announced as a single reset without row signals. An
// unknown id announces nothing and makes remove return false.
INSTANTIATE_TEST_SUITE_P(
    Changes, LibraryItemsRowsTest,
    ::testing::Values(
        RowsCase{"APrependedItem", [](LibraryItems& items, const auto&) { items.prepend(video("D")); },
                 {"inserted 0-0"}, {"D", "A", "B", "C"}},
        RowsCase{"TheMiddleItemRemoved", [](LibraryItems& items, const auto& abc) { EXPECT_TRUE(items.remove(abc[1]->id())); },
                 {"going 1-1 listed", "removed 1-1"}, {"A", "C"}},
        RowsCase{"TheFirstItemRemovedAfterAPrepend",
                 [](LibraryItems& items, const auto& abc) {
                     items.prepend(video("D"));
                     // The prepend moved A from row 0 to row 1, so its removal has to name 1-1. An
                     // index that hadn't followed would name the row of D.
                     items.remove(abc[0]->id());
                 },
                 {"inserted 0-0", "going 1-1 listed", "removed 1-1"}, {"D", "B", "C"}},
        RowsCase{"AnItemNotListed", [](LibraryItems& items, const auto&) { EXPECT_FALSE(items.remove(QUuid::createUuid())); },
                 {}, {"A", "B", "C"}},
        RowsCase{"AWholeNewList", [](LibraryItems& items, const auto&) { items.replaceAll({video("E")}); },
                 {"reset"}, {"E"}},
        RowsCase{"NoItems", [](LibraryItems& items, const auto&) { items.replaceAll({}); }, {"reset"}, {}}),
    [](const auto& info) { return testCaseName(info.param.name); });

// Two items with one id, as a manifest merged by hand holds them.
ItemPointer twinOf(const ItemPointer& item, const QString& title)
{
    // The third argument gives the twin the id of the other item in place of a fresh one.
    auto twin = std::make_shared<VideoItem>(item->source(), title, item->id());
    twin->setStage(VideoItem::Stage::ready());
    return twin;
}

struct SharedIdCase {
    const char* name;
    // On A, X1, B, X2, C, where X1 and X2 have one id.
    std::function<void(LibraryItems&, const QList<ItemPointer>& list)> change;
    QStringList titlesAfter;
};

class LibraryItemsSharedIdTest : public ::testing::TestWithParam<SharedIdCase>
{
};

// An id names its first item; every item is found in its own row.
TEST_P(LibraryItemsSharedIdTest, AnIdNamesItsFirstItemAndRemovingItRemovesEveryOne)
{
    LibraryItems items;
    const ItemPointer x1 = video("X1");
    // The twins are kept apart, X1 in row 1 and X2 in row 3, so that removing both has to cope
    // with a row that shifts in between.
    const QList<ItemPointer> list{video("A"), x1, video("B"), twinOf(x1, "X2"), video("C")};
    items.replaceAll(list);
    GetParam().change(items, list);

    QStringList titles;
    for (qsizetype row = 0; row < items.size(); ++row) {
        const ItemPointer& item = items.all()[row];
        titles.append(item->title());
        // By pointer the twins are told apart: before any change X2 is in row 3 this way, while
        // its id leads to row 1, where X1 is.
        EXPECT_EQ(items.rowOf(item.get()), row) << item->title().toStdString();
        // Finds the first row with this id by a plain scan, as a reference that doesn't depend on
        // the list's own index.
        const qsizetype first = std::find_if(items.all().cbegin(), items.all().cend(),
                                             [&](const ItemPointer& other) { return other->id() == item->id(); })
            - items.all().cbegin();
        EXPECT_EQ(items.rowOf(item->id()), first) << item->title().toStdString();
        EXPECT_EQ(items.item(item->id()), items.all()[first]);
    }
    EXPECT_EQ(titles, GetParam().titlesAfter);
    for (const ItemPointer& item : list) {
        if (!titles.contains(item->title())) {
            EXPECT_EQ(items.rowOf(item.get()), -1) << item->title().toStdString();
            // After an item has left, a twin may still be listed under its id. So the two lookups
            // by id are held to agree: itemsWith is empty exactly when item finds nothing.
            EXPECT_EQ(items.itemsWith(item->id()).isEmpty(), !items.item(item->id()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LibraryItemsSharedIdTest,
    ::testing::Values(
        SharedIdCase{"NoChange", [](LibraryItems&, const auto&) {}, {"A", "X1", "B", "X2", "C"}},
        SharedIdCase{"TheSharedIdRemoved",
                     [](LibraryItems& items, const auto& list) {
                         // The id is taken from X2, yet X1 goes first. That moves X2 from row 3 to
                         // row 2, hence the second pair of signals with 2-2.
                         QStringList heard = recordSignals(items, [&] { EXPECT_TRUE(items.remove(list[3]->id())); });
                         EXPECT_EQ(heard, (QStringList{"going 1-1 listed", "removed 1-1", "going 2-2 listed", "removed 2-2"}));
                         // X1 had the same id, so the one call above has left nothing to remove.
                         EXPECT_FALSE(items.remove(list[1]->id()));
                     },
                     {"A", "B", "C"}},
        SharedIdCase{"AnItemBetweenRemoved", [](LibraryItems& items, const auto& list) { items.remove(list[2]->id()); },
                     {"A", "X1", "X2", "C"}},
        SharedIdCase{"TheFirstItemRemoved", [](LibraryItems& items, const auto& list) { items.remove(list[0]->id()); },
                     {"X1", "B", "X2", "C"}},
        SharedIdCase{"TheLastItemRemoved", [](LibraryItems& items, const auto& list) { items.remove(list[4]->id()); },
                     {"A", "X1", "B", "X2"}},
        SharedIdCase{"ATwinPrepended",
                     [](LibraryItems& items, const auto& list) {
                         // X0 becomes the first item with the shared id, so from here on the id
                         // has to lead to row 0 and no longer to X1.
                         items.prepend(twinOf(list[1], "X0"));
                         EXPECT_EQ(items.itemsWith(list[1]->id()).size(), 3);
                         // A now sits in row 1, between X0 and X1. Taking it out moves the later
                         // twins up by one while X0 stays where it is.
                         items.remove(list[0]->id());
                     },
                     {"X0", "X1", "B", "X2", "C"}},
        SharedIdCase{"ATwinPrependedThenAllRemoved",
                     [](LibraryItems& items, const auto& list) {
                         items.prepend(twinOf(list[1], "X0"));
                         // Takes out X0, X1 and X2 together, which leaves A, B and C.
                         items.remove(list[1]->id());
                         // One more prepend and one more removal show that the index still holds
                         // once an id with several rows has gone.
                         items.prepend(video("D"));
                         items.remove(list[4]->id());
                     },
                     {"D", "A", "B"}}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(LibraryItemsTest, TheBusyStateFollowsRowsAndStagesAndIsAnnouncedOnChange)
{
    LibraryItems items;
    // Counts turns of the busy state, not stage changes: busy with newer, idle once older is
    // ready, busy when older downloads, idle with the emptied list. That makes four.
    int announced = 0;
    QObject::connect(&items, &LibraryItems::isProcessingChanged, [&] { ++announced; });
    const ItemPointer older = video("older");
    const ItemPointer newer = video("newer");
    items.replaceAll({older});
    EXPECT_FALSE(items.isProcessing());

    newer->setStage(VideoItem::Stage::downloading(0));
    items.prepend(newer);
    EXPECT_TRUE(items.isProcessing());
    EXPECT_EQ(announced, 1);
    older->setStage(VideoItem::Stage::summarizing());
    EXPECT_EQ(items.currentProcessingItem(), newer) << "the first in list order";
    EXPECT_EQ(announced, 1);

    // The older item is still summarizing, so the list stays busy and has nothing to announce;
    // just the current item moves on.
    items.remove(newer->id());
    EXPECT_EQ(items.currentProcessingItem(), older);
    older->setStage(VideoItem::Stage::ready());
    EXPECT_FALSE(items.isProcessing());
    EXPECT_EQ(announced, 2);

    newer->setStage(VideoItem::Stage::transcribing(0.1));
    EXPECT_FALSE(items.isProcessing()) << "an item taken out no longer counts";
    older->setStage(VideoItem::Stage::downloading(0));
    // Replacing the list drops its last unfinished item, which ends the busy state just as a
    // finished stage would.
    items.replaceAll({});
    EXPECT_FALSE(items.isProcessing());
    EXPECT_EQ(announced, 4);
}

TEST(LibraryItemsTest, CountsMoveWithEachRow)
{
    LibraryItems items;
    int announced = 0;
    QObject::connect(&items, &LibraryItems::countsChanged, [&] { ++announced; });
    const ItemPointer a = video("a");
    const ItemPointer b = video("b");
    b->setStarred(true);
    items.replaceAll({a, b});
    EXPECT_EQ(items.count(LibraryFilter::videos), 2);
    EXPECT_EQ(items.count(LibraryFilter::starred), 1);
    // Two rows came in with one replaceAll, and the counts are announced once for both.
    EXPECT_EQ(announced, 1);

    items.remove(b->id());
    EXPECT_EQ(items.count(LibraryFilter::videos), 1);
    EXPECT_EQ(items.count(LibraryFilter::starred), 0);
    EXPECT_EQ(announced, 2);

    // Its stage isn't set to ready as video() does, so this item still counts as in progress
    // below.
    const auto audio = std::make_shared<VideoItem>(VideoItem::Source::localFile(QUrl::fromLocalFile("/m/a.mp3")), "a");
    items.prepend(audio);
    EXPECT_EQ(items.count(LibraryFilter::audio), 1);
    EXPECT_EQ(items.count(LibraryFilter::inProgress), 1);
    EXPECT_EQ(announced, 3);
}

// The list hears of a change before anyone the item's own signals reach, so
// those see its busy state and counts current; a list that is gone hears nothing.
TEST(LibraryItemsTest, AnItemsReceiversFindTheListCurrentAndAnItemOutlivesItsList)
{
    // Held outside the block, so the item outlives the list that is destroyed at the end of it.
    const ItemPointer item = video("a");
    {
        LibraryItems items;
        items.replaceAll({item});
        QList<bool> busyWhenStageHeard;
        QList<int> starredWhenChangeHeard;
        QObject context;
        QObject::connect(item.get(), &VideoItem::stageChanged, &context,
                         [&] { busyWhenStageHeard.append(items.isProcessing()); });
        QObject::connect(item.get(), &VideoItem::shownFieldChanged, &context,
                         [&] { starredWhenChangeHeard.append(items.count(LibraryFilter::starred)); });
        item->setStage(VideoItem::Stage::downloading(0));
        item->setStarred(true);
        EXPECT_EQ(busyWhenStageHeard, QList<bool>{true});
        // The signal comes for both setters. After the stage change no star is counted yet, after
        // setStarred there is one, so 0 and then 1 are heard.
        EXPECT_EQ(starredWhenChangeHeard, (QList<int>{0, 1}));
    }
    // The list is destroyed by now. It must have taken itself off the item, or these setters would
    // call into an object that no longer exists.
    item->setStage(VideoItem::Stage::ready());
    item->setStarred(false);
    EXPECT_EQ(item->listObserver(), nullptr);

    LibraryItems first;
    LibraryItems second;
    first.replaceAll({item});
    // An item has a single list observer, so it leaves the first list before it joins the second.
    // Afterwards the star may move the second list's count alone.
    first.remove(item->id());
    second.prepend(item);
    item->setStarred(true);
    EXPECT_EQ(first.count(LibraryFilter::starred), 0);
    EXPECT_EQ(second.count(LibraryFilter::starred), 1);
}

} // namespace
