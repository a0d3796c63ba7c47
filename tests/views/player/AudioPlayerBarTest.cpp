/*
 * Drives the player bar against a fake media playback and checks both directions: what the bar
 * reads from the player, and what the slider sends back. The set-up loads and starts a ten-minute
 * item before the bar is made, then forgets the seeks so far, so the tests count only their own.
 * Slider input is sent as raw mouse and key events. A seek is a pair of a time in seconds and a
 * flag for exactness, and it stays open until the test calls finishSeeks(). The last test draws a
 * real sidebar and looks at the pixels of a two-line title.
 */
#include "views/ViewTestFixture.h"

#include "library/text/TimeFormatting.h"
#include "views/player/AudioPlayerBar.h"
#include "views/player/PositionSlider.h"
#include "views/sidebar/SidebarView.h"
#include "views/widgets/ElidingLabel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace {

class AudioPlayerBarTest : public ViewTestFixture
{
protected:
    void SetUp() override
    {
        ViewTestFixture::SetUp();
        open();
        item = addFinishedAudioFile("Evening talk.mp3");
        item->setDurationSeconds(600);
        player->togglePlayback(*item);
        bar = std::make_unique<AudioPlayerBar>(*player);
        bar->resize(200, bar->sizeHint().height());
        bar->show();
        playback().seeks.clear();
    }
    void TearDown() override
    {
        // The bar was built on the fixture's player, so it has to go before the base class tears
        // down.
        bar.reset();
        ViewTestFixture::TearDown();
    }
    // Means the playback opened last; once another item is loaded, the same call gives a different
    // one.
    FakeMediaPlayback& playback() { return media->last(); }
    PositionSlider& slider() { return *bar->slider(); }

    void sendMouse(QEvent::Type type, int x)
    {
        const QPointF at(x, slider().height() / 2.0);
        // Qt reports the buttons still held after the event: none for the release of the only
        // button, the left one for a press or a drag.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, slider().mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&slider(), &event);
    }
    // Keeps only the seeks whose flag asks for an exact position, in the order they were made.
    QList<std::pair<double, bool>> exactSeeks()
    {
        QList<std::pair<double, bool>> exact;
        for (const auto& seek : playback().seeks) {
            if (seek.second)
                exact.append(seek);
        }
        return exact;
    }

    VideoLibrary::ItemPointer item;
    std::unique_ptr<AudioPlayerBar> bar;
};

TEST_F(AudioPlayerBarTest, ShowsTheLoadedItemAndFollowsThePlayer)
{
    EXPECT_EQ(bar->titleLabel()->text(), "Evening talk");
    EXPECT_EQ(bar->playPauseButton()->toolTip(), "Pause");
    EXPECT_EQ(bar->closeButton()->toolTip(), "Close player");
    EXPECT_EQ(bar->totalLabel()->text(), "10:00");
    EXPECT_EQ(slider().maximum(), 600'000) << "the slider counts milliseconds";

    // The duration found in the file replaces the stored 600 seconds. The label drops the
    // fraction, 3725.4 becoming 1:02:05, while the slider keeps it as 3,725,400 milliseconds.
    playback().finishDuration(3725.4);
    EXPECT_EQ(bar->totalLabel()->text(), "1:02:05");
    EXPECT_EQ(slider().maximum(), 3'725'400);
    playback().tick(65.9);
    EXPECT_EQ(bar->elapsedLabel()->text(), "1:05");
    EXPECT_EQ(slider().value(), 65'900);
    saveScreenshot(*bar, "AudioPlayerBar-playing");

    bar->playPauseButton()->click();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(bar->playPauseButton()->toolTip(), "Play");

    // At the end both labels must agree, although the last tick was at 65.9 seconds.
    playback().reachEnd();
    EXPECT_EQ(bar->elapsedLabel()->text(), bar->totalLabel()->text());
    bar->playPauseButton()->click();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(bar->elapsedLabel()->text(), "0:00") << "after the end, play starts from the beginning";
    EXPECT_EQ(bar->playPauseButton()->toolTip(), "Pause");

    // Another item loaded while the bar is shown simply changes what it reads.
    const auto other = addFinishedAudioFile("Morning talk.mp3");
    // This item has no stored duration and the fake has not reported one, so the total reads 0:00.
    player->togglePlayback(*other);
    EXPECT_EQ(bar->titleLabel()->text(), "Morning talk");
    EXPECT_EQ(bar->totalLabel()->text(), "0:00");
    EXPECT_EQ(slider().maximum(), 1000) << "without a duration the range is one second";
}

TEST_F(AudioPlayerBarTest, AClickWithoutADragEndsInOneExactSeek)
{
    const int x = slider().width() * 3 / 4;
    // The slider itself says which value belongs to the pixel, so the test does not depend on the
    // width of the thumb or the style's margins.
    const int expected = slider().valueAt(x);
    // Three quarters of 600,000 is about 450,000, well away from the middle, so a wrong jump
    // cannot pass by chance.
    ASSERT_GT(expected, 300'000);
    sendMouse(QEvent::MouseButtonPress, x);
    EXPECT_TRUE(player->isScrubbing());
    sendMouse(QEvent::MouseButtonRelease, x);

    ASSERT_EQ(exactSeeks().size(), 1);
    EXPECT_DOUBLE_EQ(exactSeeks().first().first, expected / 1000.0) << "no page step towards the click";
    // Counts inexact seeks as well, so the click may cause no other seek next to the exact one.
    EXPECT_EQ(playback().seeks.size(), 1);
    EXPECT_TRUE(player->isScrubbing()) << "until the seek has ended";
    playback().finishSeeks();
    EXPECT_FALSE(player->isScrubbing());
    EXPECT_TRUE(player->isPlaying()) << "a playing item goes on playing";
}

TEST_F(AudioPlayerBarTest, ADragMovesTheShownTimeAndSeeksOnceOnRelease)
{
    const int from = slider().width() / 4;
    const int to = slider().width() / 2;
    sendMouse(QEvent::MouseButtonPress, from);
    sendMouse(QEvent::MouseMove, (from + to) / 2);
    // The audio plays on under the drag; without the hold this tick would pull the thumb back to
    // one second.
    playback().tick(1.0); // ignored during the drag
    sendMouse(QEvent::MouseMove, to);
    const int target = slider().valueAt(to);
    EXPECT_DOUBLE_EQ(player->currentTime(), target / 1000.0);
    EXPECT_EQ(bar->elapsedLabel()->text(), TimeFormatting::clock(target / 1000.0)) << "the time follows the thumb";
    EXPECT_TRUE(exactSeeks().isEmpty()) << "the audio is not moved during the drag";

    sendMouse(QEvent::MouseButtonRelease, to);
    ASSERT_EQ(exactSeeks().size(), 1);
    EXPECT_DOUBLE_EQ(exactSeeks().first().first, target / 1000.0);
    playback().finishSeeks();
    // Ticks count again only after finishSeeks(). A quarter of a second past the target is 250
    // slider steps.
    playback().tick(target / 1000.0 + 0.25);
    EXPECT_EQ(slider().value(), target + 250) << "after the seek the slider follows the audio again";
}

TEST_F(AudioPlayerBarTest, AKeyStepIsOneExactSeek)
{
    slider().setFocus();
    // The slider counts milliseconds, so a step of 5000 from the start is a seek to 5.0 seconds.
    slider().setSingleStep(5000);
    QTest::keyClick(&slider(), Qt::Key_Right);
    ASSERT_EQ(exactSeeks().size(), 1);
    EXPECT_DOUBLE_EQ(exactSeeks().first().first, 5.0);
}

TEST(AudioPlayerBarValues, SecondsBecomeMillisecondsWithinTheSlidersRange)
{
    EXPECT_EQ(AudioPlayerBar::toSliderValue(65.9), 65'900);
    EXPECT_EQ(AudioPlayerBar::toSliderValue(-3), 0);
    EXPECT_EQ(AudioPlayerBar::toSliderValue(std::nan("")), 0);
    // 1e12 seconds would be 1e15 milliseconds, far more than an int holds, so the value stops at
    // the largest int.
    EXPECT_EQ(AudioPlayerBar::toSliderValue(1e12), std::numeric_limits<int>::max());
}

// The lowest row of `image` with ink darker than the background, -1 for none.
int lowestInkedRow(const QImage& image)
{
    // The top right pixel is taken as the background, so the text must not reach that corner.
    const QColor background = image.pixelColor(image.width() - 1, 0);
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            // The margin of 60 grey levels leaves out the faint edges of smoothed letters. Rows
            // are searched from the bottom up, so the first hit is the lowest.
            if (qGray(image.pixel(x, y)) + 60 < qGray(background.rgb()))
                return y;
        }
    }
    return -1;
}

TEST_F(AudioPlayerBarTest, ATwoLineTitleInTheSidebarIsDrawnWithItsDescenders)
{
    const auto episode = addFinishedAudioFile("A rather long episode title about rivers and the people who live by them.mp3");
    SidebarView sidebar(*library, *player);
    sidebar.resize(220, 520);
    sidebar.show();
    player->togglePlayback(*episode);
    ASSERT_TRUE(sidebar.playerBar());
    saveScreenshot(sidebar, "AudioPlayerBar-two-line-title");
    ElidingLabel& title = *sidebar.playerBar()->titleLabel();
    const QFontMetrics metrics(title.font());
    // The height and pixel checks mean something only if the title really wraps at this width.
    ASSERT_EQ(title.shownLines(title.width()).size(), 2);
    EXPECT_TRUE(title.shownLines(title.width()).last().contains('p')) << "the second line has a descender to show";
    EXPECT_GE(title.height(), 2 * metrics.height()) << "two whole lines of the font";

    // The second line's descenders reach below its baseline.
    const QImage drawn = title.grab().toImage();
    // The second baseline is one line advance plus the ascent: with a line of 15 and an ascent of
    // 12 it is at row 27. Ink at or below that row can only come from a descender, so a title cut
    // off at the bottom fails.
    const int secondBaseline = qMax(metrics.lineSpacing(), metrics.height()) + metrics.ascent();
    EXPECT_GE(lowestInkedRow(drawn), secondBaseline);
}

} // namespace
