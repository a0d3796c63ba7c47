/*
 * Checks what a library row shows for its video item, both at rest and while the item, the player
 * or the pointer changes. Rows are built from an item and the fixture's player, and their children
 * are looked up by object name and read back. The status wording is tested without a widget,
 * through a table of stages. The live test changes the item after the row exists and reads the
 * labels straight away, so it relies on the row updating within the setter call. Pointer moves and
 * fetched pictures need the event loop, so those tests show the row first and then wait.
 */
#include "views/ViewTestFixture.h"

#include "library/TimeFormatting.h"
#include "views/widgets/ElidingLabel.h"
#include "views/player/PlayPauseButton.h"
#include "views/list/StageBarView.h"
#include "views/list/VideoRowView.h"
#include "views/list/VideoThumbnailView.h"
#include "views/widgets/ViewPalette.h"

#include "support/LoopbackHttpServer.h"

#include <QBuffer>
#include <QWindow>
#include <QLabel>
#include <QVBoxLayout>

#include <limits>

namespace {

using Stage = VideoItem::Stage;

class VideoRowViewTest : public ViewTestFixture
{
protected:
    // Gives null when the row has no label of that name, and most callers read through the result
    // directly, so the object names are part of what the row has to keep.
    static QLabel* label(VideoRowView& row, const char* name) { return row.findChild<QLabel*>(name); }
    // Asks isHidden() rather than isVisible(), so the answer is about the widget's own state and
    // not about whether its window is on screen. A child that does not exist counts as not shown.
    static bool shown(QWidget* widget) { return widget && !widget->isHidden(); }
    static VideoThumbnailView* thumbnail(VideoRowView& row) { return row.findChild<VideoThumbnailView*>("thumbnail"); }
    /// Moves the pointer onto the thumbnail or well away from it.
    static void hover(VideoRowView& row, bool inside)
    {
        // The row must have been shown before this is called: the window handle used below exists
        // only once the native window has been created.
        QWidget* picture = thumbnail(row);
        // Through the window, so that the pointer's entering and leaving are seen.
        QWindow* window = row.window()->windowHandle();
        // Both points are converted to window coordinates because the moves are sent to the
        // window. The outside point lies five pixels in from the row's bottom right corner.
        const QPoint target = inside ? picture->mapTo(row.window(), QPoint(20, 20))
                                     : row.mapTo(row.window(), QPoint(row.width() - 5, row.height() - 5));
        if (inside) {
            // Start from a plain move elsewhere in the window, so that the
            // move onto the thumbnail is an entry whatever came before.
            QTest::mouseMove(window, row.mapTo(row.window(), QPoint(row.width() - 5, row.height() - 5)));
        }
        QTest::mouseMove(window, target);
        // Runs the event loop until the thumbnail has taken in the move. It returns as soon as the
        // state matches, so the 30 seconds are only an upper limit.
        QTest::qWaitFor([&] { return thumbnail(row)->isHovered() == inside; }, 30'000);
    }
};

// One stage and the text expected for it. No value means that the stage has no status line at all,
// which is not the same as an empty text.
struct StatusCase {
    const char* name;
    Stage stage;
    std::optional<QString> status;
};

class VideoRowStatusTest : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(VideoRowStatusTest, StatusLineByStage)
{
    EXPECT_EQ(VideoRowView::statusText(GetParam().stage), GetParam().status) << GetParam().name;
}

// Percentages are cut, not rounded: 0.4567 gives 45 and 0.999 gives 99, so 100 is reserved for a
// finished step. Cutting the bare product is not enough, though: 0.29 * 100 is slightly below 29
// in a double, yet 29 is expected. NaN counts as 0, and a detail text replaces the whole line,
// percentage included. The names become part of the test names, so they must be unique and free of
// spaces and punctuation.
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

TEST_F(VideoRowViewTest, RowsInEveryStageShowTheirState)
{
    const StagedItems items = openWithEveryStage();
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    // The layout hands the rows to the sheet as their parent, which deletes them; these pointers
    // only borrow them. The indexes below rely on the library's order: downloading, transcribing,
    // summarizing, failed, ready, missing.
    std::vector<VideoRowView*> rows;
    for (const auto& item : library->items()) {
        rows.push_back(new VideoRowView(item, *player));
        layout->addWidget(rows.back());
    }
    sheet.resize(360, 520);
    sheet.show();
    saveScreenshot(sheet, "VideoRowView-every-stage");

    VideoRowView& downloading = *rows[0];
    EXPECT_EQ(downloading.findChild<ElidingLabel*>("title")->text(), "Downloading talk");
    EXPECT_EQ(label(downloading, "kindLabel")->text(), "YouTube");
    EXPECT_EQ(label(downloading, "statusLine")->text(), "Downloading — 45%");
    // Work in progress is written in the accent colour; the failed row further down uses red for
    // the same label.
    EXPECT_EQ(label(downloading, "statusLine")->palette().color(QPalette::WindowText), ViewPalette::accent(&downloading));
    EXPECT_EQ(label(downloading, "dateLabel")->text(), "Now");
    EXPECT_TRUE(shown(downloading.findChild<StageBarView*>("stageBar")));
    EXPECT_FALSE(shown(label(downloading, "missingNote")));

    EXPECT_EQ(label(*rows[1], "statusLine")->text(), "Loading model…");
    EXPECT_EQ(label(*rows[2], "statusLine")->text(), "Summarizing…");

    VideoRowView& failed = *rows[3];
    EXPECT_EQ(label(failed, "statusLine")->text(), "Summarize failed");
    EXPECT_EQ(label(failed, "statusLine")->palette().color(QPalette::WindowText), ViewPalette::red());
    // A failed item is no longer being worked on, so its date is the day it was added and not the
    // "Now" of a running one.
    EXPECT_EQ(label(failed, "dateLabel")->text(), TimeFormatting::relativeDate(items.failed->addedAt()));

    VideoRowView& ready = *rows[4];
    EXPECT_FALSE(shown(label(ready, "statusLine")));
    EXPECT_TRUE(shown(ready.findChild<StageBarView*>("stageBar")));
    EXPECT_TRUE(shown(label(ready, "star")));
    // 1:02:05 stands for 3725 seconds: 3600 + 120 + 5.
    EXPECT_EQ(thumbnail(ready)->durationText(), "1:02:05");
    EXPECT_FALSE(thumbnail(ready)->extensionText()) << "only local files have an extension badge";
    // The lines are worked out for a width of 200 passed in here, so the result does not hang on
    // how wide the sheet's layout made the title.
    const QStringList titleLines = ready.findChild<ElidingLabel*>("title")->shownLines(200);
    EXPECT_EQ(titleLines.size(), 2) << "a long title stops after two lines";
    EXPECT_TRUE(titleLines.last().trimmed().endsWith(u'…'));

    VideoRowView& missing = *rows[5];
    EXPECT_EQ(label(missing, "missingNote")->text(), "File moved or deleted");
    EXPECT_TRUE(shown(label(missing, "missingNote")));
    EXPECT_FALSE(shown(missing.findChild<StageBarView*>("stageBar")));
    EXPECT_FALSE(shown(label(missing, "statusLine")));
    // Only the row of the missing file is dimmed; the ready row is read next to it to show that
    // full opacity is the normal state.
    EXPECT_EQ(missing.rowOpacity(), 0.55);
    EXPECT_EQ(ready.rowOpacity(), 1.0);
    EXPECT_EQ(label(missing, "kindLabel")->text(), "Local file");
    EXPECT_EQ(thumbnail(missing)->extensionText(), "MP4");
    EXPECT_EQ(thumbnail(missing)->durationText(), "1:05");
    EXPECT_FALSE(shown(label(missing, "star")));
}

TEST_F(VideoRowViewTest, TheRowFollowsItsItemLive)
{
    VideoLibrary& lib = open();
    // Asserted, because first() on an empty list is not allowed.
    ASSERT_TRUE(lib.addLink("https://youtu.be/abc"));
    const auto item = lib.items().first();
    VideoRowView row(item, *player);
    row.show();
    EXPECT_EQ(label(row, "statusLine")->text(), "Downloading — 0%");
    EXPECT_FALSE(thumbnail(row)->durationText());

    item->setStage(Stage::downloading(0.5));
    EXPECT_EQ(label(row, "statusLine")->text(), "Downloading — 50%");
    item->setTitle("The real title");
    item->setDurationSeconds(245);
    // The stage changes last, after title and duration, so the checks below also show that a new
    // stage does not put back the older values.
    item->setStage(Stage::transcribing(0.1));
    EXPECT_EQ(row.findChild<ElidingLabel*>("title")->text(), "The real title");
    // 245 seconds are 4 * 60 + 5.
    EXPECT_EQ(thumbnail(row)->durationText(), "4:05");
    EXPECT_EQ(label(row, "statusLine")->text(), "Transcribing — 10%");
    EXPECT_EQ(label(row, "dateLabel")->text(), "Now");

    item->setStage(Stage::ready());
    EXPECT_FALSE(shown(label(row, "statusLine")));
    EXPECT_EQ(label(row, "dateLabel")->text(), TimeFormatting::relativeDate(item->addedAt()));
    item->setStarred(true);
    EXPECT_TRUE(shown(label(row, "star")));
    item->setDurationSeconds(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(thumbnail(row)->durationText()) << "a duration that is not a number is not drawn";
}

// The button is shown when the pointer is on the thumbnail or when the item is the player's
// current one. The steps take these two reasons apart: hover alone, both, current alone while
// playing and while paused, and at last neither.
TEST_F(VideoRowViewTest, PlayableAudioOffersItsButtonOnHoverAndWhileLoaded)
{
    open();
    const auto audio = addFinishedAudioFile();
    VideoRowView row(audio, *player);
    row.show();
    PlayPauseButton* button = thumbnail(row)->playButton();
    EXPECT_FALSE(row.isPlayButtonShown());
    EXPECT_EQ(thumbnail(row)->extensionText(), "MP3");

    hover(row, true);
    EXPECT_TRUE(row.isPlayButtonShown());
    EXPECT_EQ(button->toolTip(), "Play audio");
    button->click();
    EXPECT_EQ(player->currentItemID(), audio->id());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(button->showsPause());
    EXPECT_EQ(button->toolTip(), "Pause");

    hover(row, false);
    EXPECT_TRUE(row.isPlayButtonShown()) << "the current item keeps its button";
    saveScreenshot(row, "VideoRowView-playing-audio");
    // Pausing keeps the item loaded, so it is still the current one and the button stays, although
    // the pointer is elsewhere.
    button->click();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(button->showsPause());
    EXPECT_TRUE(row.isPlayButtonShown());

    player->stop();
    // Rules out the pointer as a reason for the button, so that the next check tests the effect of
    // stop() alone.
    EXPECT_FALSE(thumbnail(row)->isHovered());
    EXPECT_FALSE(row.isPlayButtonShown());
}

TEST_F(VideoRowViewTest, YouTubeItemsNeverOfferPlayback)
{
    open();
    ASSERT_TRUE(library->addLink("https://youtu.be/abc"));
    const auto video = library->items().first();
    const QString kept = folder.filePath("kept.m4a");
    touch(kept);
    // The item gets an audio file that really exists, so the missing button comes from the kind of
    // source and not from a missing file.
    video->setAudioURL(QUrl::fromLocalFile(kept));
    VideoRowView row(video, *player);
    row.show();
    hover(row, true);
    EXPECT_FALSE(row.isPlayButtonShown());
}

TEST_F(VideoRowViewTest, AFileWithoutExtensionShowsAnEmptyBadge)
{
    open();
    const auto item = addFinishedAudioFile("recording");
    VideoRowView row(item, *player);
    // An empty text and no text differ: here the badge is there with nothing in it, while a
    // YouTube item has no badge value at all.
    EXPECT_EQ(thumbnail(row)->extensionText(), "");
}

TEST_F(VideoRowViewTest, ARemoteThumbnailReplacesThePlaceholderOnceFetched)
{
    // The picture is encoded in memory and served from this machine, so the test needs neither a
    // fixture file nor the internet.
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    LoopbackHttpServer server;
    // The bytes are captured by value, so the handler does not depend on the local variable. Any
    // path other than /thumb.png is answered with 404, which makes the first fetch below fail.
    server.setHandler([png](const HttpRequest& request) {
        return request.pathOnly() == "/thumb.png" ? HttpResponse::text(png, "image/png") : HttpResponse::withStatus(404);
    });

    open();
    ASSERT_TRUE(library->addLink("https://youtu.be/abc"));
    const auto item = library->items().first();
    VideoRowView row(item, *player);
    row.show();
    item->setThumbnail(VideoItem::Thumbnail::remote(server.url("/missing.png")));
    // Shows that the row did ask the server, so a placeholder seen next is not just a fetch that
    // never started.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(thumbnail(row)->showsImage()) << "a failed fetch keeps the placeholder";

    // A new address after a failed one must start a fetch of its own; the earlier failure may not
    // stick to the row.
    item->setThumbnail(VideoItem::Thumbnail::remote(server.url("/thumb.png")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnail(row)->showsImage(); }, 60'000));
    saveScreenshot(row, "VideoRowView-remote-thumbnail");
}

} // namespace
