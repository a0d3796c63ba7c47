// What the painted rows of the item list show, how they follow their items,
// and the one live play button the list moves over the row that offers it.
#include "views/ContrastCheck.h"
#include "views/DarkPalette.h"
#include "views/ViewTestFixture.h"

#include "library/text/TimeFormatting.h"
#include "views/list/VideoListFilterModel.h"
#include "views/list/VideoListModel.h"
#include "views/list/VideoListPanel.h"
#include "views/list/VideoRowDelegate.h"
#include "views/list/VideoRowText.h"
#include "views/player/PlayPauseButton.h"
#include "views/widgets/ViewPalette.h"

#include "support/LoopbackHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QListView>
#include <QSignalSpy>
#include <QWindow>

#include <limits>
#include <optional>

namespace {

using Stage = VideoItem::Stage;

// Builds a real VideoListPanel over the library and player that the base fixture supplies, then
// compares what the delegate computes with the state of the items. A test opens the library first,
// then calls shownList(), which dereferences both pointers, and last changes items, moves the
// pointer or presses keys. Texts, colours and rectangles are asked of the same delegate and layout
// that the list itself uses, so few checks need pixels. The status table further down needs
// neither window nor library and has a fixture of its own.
class VideoRowDelegateTest : public ViewTestFixture
{
protected:
    /// A shown list of the library's current filter.
    std::unique_ptr<VideoListPanel> shownList(QSize size = {360, 560})
    {
        auto view = std::make_unique<VideoListPanel>(*library, *player);
        view->resize(size);
        view->show();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // compiles only in a function returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    static QModelIndex indexOf(const VideoListPanel& view, const VideoItem& item)
    {
        return view.model()->indexOf(item.id());
    }
    static VideoRowLayout layoutOf(const VideoListPanel& view, const VideoItem& item)
    {
        // The layout is computed for the rectangle the row has now, so its parts are in viewport
        // coordinates and go stale once the list scrolls, resizes or the item changes. Ask again
        // after each change.
        const QModelIndex index = indexOf(view, item);
        return view.delegate()->layout(index, view.listView()->visualRect(index));
    }
    /// Moves the pointer onto `row`'s thumbnail or to the far end of the row.
    static void hover(VideoListPanel& view, int row, bool onThumbnail)
    {
        QListView* list = view.listView();
        const QModelIndex index = view.model()->index(row, 0);
        const QRect rect = list->visualRect(index);
        const QRect thumbnail = view.delegate()->layout(index, rect).thumbnail;
        // Five pixels in from the bottom right corner is still on the row, but far from the
        // thumbnail, which lies to the left of the text.
        const QPoint elsewhere(rect.right() - 5, rect.bottom() - 5);
        const QPoint target = onThumbnail ? thumbnail.topLeft() + QPoint(20, 20) : elsewhere;
        // Through the window, so that the list sees the pointer move.
        QWindow* window = view.window()->windowHandle();
        // Two moves, always by way of the far end: going to the thumbnail is then a real change of
        // position even when an earlier hover left the pointer there. With `onThumbnail` false
        // both moves go to the same point.
        QTest::mouseMove(window, list->viewport()->mapTo(view.window(), elsewhere));
        QTest::mouseMove(window, list->viewport()->mapTo(view.window(), target));
    }
    static bool buttonShownOn(const VideoListPanel& view, int row)
    {
        // Both halves are needed: a visible button may stand on another row, and the row number
        // alone does not tell that the button can be seen.
        return view.playButton()->isVisible() && view.playButtonRow() == row;
    }
};

// One line of the status table. `name` becomes the end of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct StatusCase {
    const char* name;
    Stage stage;
    // No value means that the row has no status line at all, which is different from an empty
    // text.
    std::optional<QString> status;
};

// Needs no window or library, since the status text is worked out from the stage alone.
class VideoRowStatusTest : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(VideoRowStatusTest, StatusLineByStage)
{
    EXPECT_EQ(VideoRowText::status(GetParam().stage), GetParam().status) << GetParam().name;
}

// Percentages are cut, not rounded: 0.4567 gives 45% and 0.999 gives 99%, so 100% appears only at
// 1.0. Cutting alone is not enough, though: 0.29 * 100 is 28.999999999999996 in double arithmetic
// and must still read 29%. A fraction that is not a number counts as 0%. Where a stage carries a
// detail text, that text replaces the whole line, percentage included. A failure names the step
// that failed, not its message.
INSTANTIATE_TEST_SUITE_P(
    Stages, VideoRowStatusTest,
    ::testing::Values(StatusCase{"download", Stage::downloading(0.4567), QString("Downloading — 45%")},
                      StatusCase{"downloadDetail", Stage::downloading(0.4567, QString("Updating yt-dlp…")),
                                 QString("Updating yt-dlp…")},
                      StatusCase{"download42", Stage::downloading(0.42), QString("Downloading — 42%")},
                      StatusCase{"transcribe", Stage::transcribing(0.999), QString("Transcribing — 99%")},
                      StatusCase{"transcribeDone", Stage::transcribing(1.0), QString("Transcribing — 100%")},
                      StatusCase{"transcribe29", Stage::transcribing(0.29), QString("Transcribing — 29%")},
                      StatusCase{"transcribeNan", Stage::transcribing(std::numeric_limits<double>::quiet_NaN()),
                                 QString("Transcribing — 0%")},
                      StatusCase{"summarize", Stage::summarizing(), QString("Summarizing…")},
                      StatusCase{"summarizeDetail", Stage::summarizing(QString("Loading model…")),
                                 QString("Loading model…")},
                      StatusCase{"failed", Stage::failed(ProcessingStep::transcribe, "The model could not be read."),
                                 QString("Transcribe failed")},
                      StatusCase{"ready", Stage::ready(), std::nullopt},
                      StatusCase{"missing", Stage::fileMissing(), std::nullopt}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// Goes through one item per stage. A part that the row leaves out has an empty rectangle, and a
// text it leaves out has no value, so each block checks both what is there and what is not.
TEST_F(VideoRowDelegateTest, RowsInEveryStageShowTheirState)
{
    const StagedItems items = openWithEveryStage();
    const auto view = shownList();
    saveScreenshot(*view, "VideoRowDelegate-every-stage");
    const QWidget* list = view->listView();

    const VideoRowLayout downloading = layoutOf(*view, *items.downloading);
    EXPECT_EQ(indexOf(*view, *items.downloading).data().toString(), "Downloading talk");
    EXPECT_EQ(items.downloading->source().kindLabel(), "YouTube");
    EXPECT_EQ(downloading.statusText, "Downloading — 45%");
    // The `false` asks for the colours of a row that is not selected; the list is passed for its
    // palette.
    const QColor status = VideoRowDelegate::colours(items.downloading->stage(), false, list).status;
    EXPECT_NE(status, list->palette().color(QPalette::WindowText)) << "the accent, not the text colour";
    EXPECT_GE(ViewPalette::contrast(status, list->palette().color(QPalette::Base)), 4.5) << "readable on the row";
    // An item still being worked on is dated "Now"; the failed and ready items show the relative
    // date of `addedAt` instead.
    EXPECT_EQ(VideoRowText::date(*items.downloading), "Now");
    EXPECT_FALSE(downloading.stageBar.isEmpty());
    EXPECT_TRUE(downloading.missingNote.isEmpty());

    EXPECT_EQ(layoutOf(*view, *items.transcribing).statusText, "Loading model…");
    EXPECT_EQ(layoutOf(*view, *items.summarizing).statusText, "Summarizing…");

    const VideoRowLayout failed = layoutOf(*view, *items.failed);
    EXPECT_EQ(failed.statusText, "Summarize failed");
    EXPECT_FALSE(failed.statusWraps);
    // The red is not a fixed colour but one adapted to the background it is drawn on, here the
    // list's base colour.
    EXPECT_EQ(VideoRowDelegate::colours(items.failed->stage(), false, list).status,
              ViewPalette::redOn(list->palette(), list->palette().color(QPalette::Base)));
    EXPECT_EQ(VideoRowText::date(*items.failed), TimeFormatting::relativeDate(items.failed->addedAt()));

    const VideoRowLayout ready = layoutOf(*view, *items.ready);
    // A finished item loses its status line but keeps its stage bar. Only the missing file below
    // loses the bar too, and has the note in its place.
    EXPECT_FALSE(ready.statusText);
    EXPECT_TRUE(ready.status.isEmpty());
    EXPECT_FALSE(ready.stageBar.isEmpty());
    EXPECT_FALSE(ready.star.isEmpty());
    // 3725 seconds: one hour, two minutes and five seconds. Minutes get two digits once there is
    // an hour before them; the missing item's 65 seconds read 1:05.
    EXPECT_EQ(VideoRowText::duration(*items.ready), "1:02:05");
    EXPECT_FALSE(VideoRowText::extension(*items.ready)) << "only local files have an extension badge";
    // Breaks the title again at a fixed 200 pixels with the line count the layout chose, so the
    // outcome does not hang on the width of the list. The last line is trimmed before looking for
    // the ellipsis, as spaces may follow it.
    const QStringList titleLines =
        VideoRowLayout::titleLines(items.ready->title(), view->delegate()->style().titleFont, 200, ready.titleLineCount);
    EXPECT_EQ(titleLines.size(), 2) << "a long title stops after two lines";
    EXPECT_TRUE(titleLines.last().trimmed().endsWith(u'…'));

    const VideoRowLayout missing = layoutOf(*view, *items.missing);
    EXPECT_EQ(VideoRowText::missingNote(), "File moved or deleted");
    EXPECT_FALSE(missing.missingNote.isEmpty());
    EXPECT_TRUE(missing.stageBar.isEmpty());
    EXPECT_FALSE(missing.statusText);
    // Compared exactly, which works as long as opacity() returns these constants and does not
    // compute them.
    EXPECT_EQ(VideoRowDelegate::opacity(items.missing->stage()), 0.55);
    EXPECT_EQ(VideoRowDelegate::opacity(items.ready->stage()), 1.0);
    EXPECT_EQ(items.missing->source().kindLabel(), "Local file");
    EXPECT_EQ(VideoRowText::extension(*items.missing), "MP4");
    EXPECT_EQ(VideoRowText::duration(*items.missing), "1:05");
    EXPECT_TRUE(missing.star.isEmpty());
}

TEST_F(VideoRowDelegateTest, ARowOnTheSelectionDrawsInTheSelectionsColours)
{
    // Never shown; it only lends its palette to the colour functions.
    const QWidget widget;
    // The two stages take the two branches of the status colour: on the selection a failure turns
    // light red, while progress takes the same colour as the title.
    for (const Stage& stage : {Stage::downloading(0.3), Stage::failed(ProcessingStep::download, "x")}) {
        const VideoRowDelegate::Colours plain = VideoRowDelegate::colours(stage, false, &widget);
        const VideoRowDelegate::Colours selected = VideoRowDelegate::colours(stage, true, &widget);
        EXPECT_EQ(selected.title, ViewPalette::onSelection(&widget));
        EXPECT_EQ(selected.secondary, ViewPalette::secondaryOnSelection(&widget));
        EXPECT_EQ(selected.status, stage.isFailed() ? ViewPalette::lightRed() : ViewPalette::onSelection(&widget));
        EXPECT_EQ(selected.track, ViewPalette::quaternaryOnSelection(&widget));
        EXPECT_EQ(plain.secondary, ViewPalette::secondary(&widget));
        EXPECT_EQ(plain.track, ViewPalette::quaternary(&widget));
    }
}

// A failed row's red line reads as text (4.5:1 at least) on the row, light or dark.
TEST_F(VideoRowDelegateTest, AFailedRowsRedReadsOnLightAndDark)
{
    const Stage failed = Stage::failed(ProcessingStep::summarize, "x");
    for (const bool darkPalette : {false, true}) {
        // Declared before the widget on purpose: the widget is then created under the dark palette
        // and destroyed before it. In the light pass the optional stays empty.
        std::optional<DarkPalette> dark;
        if (darkPalette)
            dark.emplace();
        const QWidget widget;
        const QColor status = VideoRowDelegate::colours(failed, false, &widget).status;
        const QColor row = widget.palette().color(QPalette::Base);
        EXPECT_GE(ContrastCheck::ratio(status, row), 4.5) << (darkPalette ? "dark" : "light");
        // hsvHueF() runs from 0 to 1, so it is scaled to degrees, with 8 degrees of play.
        // Lightness may change to gain contrast, but the hue may not drift, or a failure would no
        // longer look like one.
        EXPECT_NEAR(status.hsvHueF() * 360, ViewPalette::red().hsvHueF() * 360, 8) << "still red";
    }
}

TEST_F(VideoRowDelegateTest, TheRowFollowsItsItemLive)
{
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/abc"));
    const auto item = lib.items().first();
    const auto view = shownList();
    // Must be listening before the first change, since the count below covers every change from
    // here on.
    QSignalSpy changed(view->model(), &QAbstractItemModel::dataChanged);
    // A layout is a snapshot, so it is computed anew at each call; one kept from before would
    // still show the old texts.
    auto layout = [&] { return layoutOf(*view, *item); };
    EXPECT_EQ(layout().statusText, "Downloading — 0%");
    EXPECT_FALSE(VideoRowText::duration(*item));

    item->setStage(Stage::downloading(0.5));
    EXPECT_EQ(layout().statusText, "Downloading — 50%");
    item->setTitle("The real title");
    item->setDurationSeconds(245);
    item->setStage(Stage::transcribing(0.1));
    EXPECT_EQ(indexOf(*view, *item).data().toString(), "The real title");
    // 245 seconds are four minutes and five seconds; the seconds are padded to two digits and no
    // hour is shown.
    EXPECT_EQ(VideoRowText::duration(*item), "4:05");
    EXPECT_EQ(layout().statusText, "Transcribing — 10%");
    EXPECT_EQ(VideoRowText::date(*item), "Now");
    // Two stages, one title and one duration make four. No event loop runs in between, so the
    // model has to report each change at once rather than gather them.
    EXPECT_EQ(changed.count(), 4) << "one change of the row for each field it shows";

    item->setStage(Stage::ready());
    EXPECT_FALSE(layout().statusText);
    EXPECT_EQ(VideoRowText::date(*item), TimeFormatting::relativeDate(item->addedAt()));
    item->setStarred(true);
    EXPECT_FALSE(layout().star.isEmpty());
    // Infinity must give no text instead of being turned into hours and minutes.
    item->setDurationSeconds(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(VideoRowText::duration(*item)) << "a duration that is not a number is not drawn";

    // Starts the count again, as the changes above were reported too. Live text can change often,
    // and each report would lay out and paint the row for nothing.
    changed.clear();
    item->setSummaryText("A summary the row does not show");
    item->setLiveText("Live words");
    EXPECT_EQ(changed.count(), 0) << "fields the row does not show leave it alone";
}

TEST_F(VideoRowDelegateTest, PlayableAudioOffersItsButtonOnHoverAndWhileLoaded)
{
    open();
    const auto audio = addFinishedAudioFile();
    // Set before the panel is built, so that the list starts out with the audio file as row 0.
    library->setFilter(LibraryFilter::audio);
    const auto view = shownList();
    PlayPauseButton* button = view->playButton();
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(VideoRowText::extension(*audio), "MP3");

    hover(*view, 0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttonShownOn(*view, 0); }, 30'000));
    // The button is a child of the viewport, so its geometry and the layout's rectangle share one
    // coordinate system and can be compared directly.
    EXPECT_EQ(button->geometry(), layoutOf(*view, *audio).playButton) << "centred on the thumbnail";
    EXPECT_EQ(button->toolTip(), "Play audio");
    button->click();
    EXPECT_EQ(player->currentItemID(), audio->id());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(button->showsPause());
    EXPECT_EQ(button->toolTip(), "Pause");

    // With the pointer off the thumbnail, only being loaded in the player still keeps the button
    // on the row.
    hover(*view, 0, false);
    EXPECT_TRUE(buttonShownOn(*view, 0)) << "the current item keeps its button";
    saveScreenshot(*view, "VideoRowDelegate-playing-audio");
    // Pausing keeps the item current in the player, so the button stays and merely changes its
    // face. It is stop() below that unloads the item and takes the button away.
    button->click();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(button->showsPause());
    EXPECT_TRUE(buttonShownOn(*view, 0));

    player->stop();
    EXPECT_FALSE(button->isVisible()) << "neither hovered nor loaded";
    EXPECT_EQ(view->playButtonRow(), -1);
}

TEST_F(VideoRowDelegateTest, ThePlayButtonIsNamedAndReachedFromTheKeyboard)
{
    open();
    const auto audio = addFinishedAudioFile("talk.mp3");
    audio->setTitle("Morning Talk");
    library->setFilter(LibraryFilter::audio);
    const auto view = shownList();
    // Key events reach the focused widget as they would for a user only while its window is
    // active.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QListView* list = view->listView();
    list->setFocus();
    PlayPauseButton* button = view->playButton();
    // Lets pending updates run first; otherwise the button could be hidden merely because nothing
    // had been handled yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->isVisible()) << "focus alone, without keys, shows nothing";
    // Row 0 is the only row, so Home moves nowhere; what counts is that a key was used to move in
    // the list.
    QTest::keyClick(list, Qt::Key_Home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttonShownOn(*view, 0); }, 30'000))
        << "the current row offers its button while the keys move through the list";
    // The name carries the item's title, since one button serves all rows and "Play" alone would
    // not tell which. It has to follow the playing state too, as checked after Space.
    EXPECT_EQ(button->accessibleName(), "Play “Morning Talk”");

    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }, 30'000)) << "Tab moves onto the button";
    EXPECT_TRUE(buttonShownOn(*view, 0));
    saveScreenshot(*view, "VideoRowDelegate-play-button-focused");
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(player->currentItemID(), audio->id());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(button->accessibleName(), "Pause “Morning Talk”");
    player->stop();
}

// A click on a row, then Tab: the keys' first press already finds the button
// over the clicked row, as it does after an arrow key.
TEST_F(VideoRowDelegateTest, TabAfterAClickOnARowReachesItsPlayButton)
{
    open();
    const auto audio = addFinishedAudioFile("talk.mp3");
    library->setFilter(LibraryFilter::audio);
    const auto view = shownList();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QListView* list = view->listView();
    const QRect row = list->visualRect(view->model()->index(0, 0));
    // Away from the thumbnail, so the pointer does not bring the button.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
    // The click has to give the list the focus and make row 0 current; without either, the Tab
    // below would test something else.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus() && list->currentIndex().row() == 0; }, 30'000));
    QCoreApplication::processEvents();

    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->playButton()->hasFocus(); }, 30'000))
        << "Tab moves from the clicked row onto its play button";
    EXPECT_TRUE(buttonShownOn(*view, 0));
}

TEST_F(VideoRowDelegateTest, OneButtonMovesToTheHoveredRowWhileAnotherPlays)
{
    open();
    // Added first, yet shown as row 1: the file added later stands above it. The row numbers below
    // depend on this order.
    const auto second = addFinishedAudioFile("second.mp3");
    const auto first = addFinishedAudioFile("first.mp3");
    library->setFilter(LibraryFilter::audio);
    const auto view = shownList();
    // Starts playback without a click, so the button comes to row 1 only because its item is
    // loaded.
    player->togglePlayback(*second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttonShownOn(*view, 1); }, 30'000));

    hover(*view, 0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttonShownOn(*view, 0); }, 30'000));
    EXPECT_FALSE(view->playButton()->showsPause()) << "the hovered row is not the one playing";
    // The button was moved, not copied: the viewport still holds exactly one.
    EXPECT_EQ(view->listView()->viewport()->findChildren<PlayPauseButton*>().size(), 1);
    // Once no thumbnail is hovered, the loaded row gets its button back, and with it the pause
    // face.
    hover(*view, 0, false);
    EXPECT_TRUE(buttonShownOn(*view, 1)) << "back on the playing row";
    EXPECT_TRUE(view->playButton()->showsPause());
    EXPECT_EQ(first->stage(), Stage::ready());
}

TEST_F(VideoRowDelegateTest, YouTubeItemsNeverOfferPlayback)
{
    open();
    ASSERT_TRUE(library->addLink("https://youtu.be/abc"));
    const auto video = library->items().first();
    // The item gets an audio file that really exists on disk, so a missing file cannot be why no
    // button appears; what is left is the item's kind.
    const QString kept = folder.filePath("kept.m4a");
    touch(kept);
    video->setAudioURL(QUrl::fromLocalFile(kept));
    const auto view = shownList();
    hover(*view, 0, true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->playButton()->isVisible());
}

TEST_F(VideoRowDelegateTest, AFileWithoutExtensionShowsAnEmptyBadge)
{
    open();
    const auto item = addFinishedAudioFile("recording");
    // Empty, but present: a local file has a badge even with nothing to write in it, while an item
    // that is not a local file has no value here.
    EXPECT_EQ(VideoRowText::extension(*item), "");
}

TEST_F(VideoRowDelegateTest, ARemoteThumbnailReplacesThePlaceholderOnceFetched)
{
    QImage picture(160, 90, QImage::Format_RGB32);
    // One flat colour, so that scaling or cropping the picture cannot change the pixel compared at
    // the end. PNG loses nothing, which allows an exact comparison.
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    LoopbackHttpServer server;
    // The bytes are captured by value, so the handler has its own copy. Paths other than the
    // picture's get a 404, which the first half of the test relies on.
    server.setHandler([png](const HttpRequest& request) {
        return request.pathOnly() == "/thumb.png" ? HttpResponse::text(png, "image/png") : HttpResponse::withStatus(404);
    });

    open();
    ASSERT_TRUE(library->addLink("https://youtu.be/abc"));
    const auto item = library->items().first();
    const auto view = shownList();
    item->setThumbnail(VideoItem::Thumbnail::remote(server.url("/missing.png")));
    ASSERT_TRUE(server.waitForRequests(1)) << "the row asks for its picture when painted";
    EXPECT_TRUE(VideoRowDelegate::thumbnailImage(*item).isNull()) << "a failed fetch keeps the placeholder";

    // A different address, so the earlier failure does not stand in the way of a new fetch.
    item->setThumbnail(VideoItem::Thumbnail::remote(server.url("/thumb.png")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !VideoRowDelegate::thumbnailImage(*item).isNull(); }, 60'000));
    const QRect thumbnail = layoutOf(*view, *item).thumbnail;
    const QImage shown = view->listView()->viewport()->grab().toImage();
    // The layout counts in logical pixels, the grabbed image in device pixels. At a ratio of 2, a
    // centre at (60, 30) is the image's pixel (120, 60).
    EXPECT_EQ(shown.pixelColor(thumbnail.center() * shown.devicePixelRatio()), QColor(Qt::darkCyan))
        << "the row paints the picture once it has arrived";
    saveScreenshot(*view, "VideoRowDelegate-remote-thumbnail");
}

} // namespace
