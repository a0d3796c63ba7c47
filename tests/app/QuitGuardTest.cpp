/*
 * Checks when the quit guard lets the application end and what it asks otherwise. The message
 * cases need just an item in a given stage; the other tests give the guard a library whose
 * pipeline runs are scripted, and answer its modal box with a ModalAnswerer. The answerer has to
 * exist before shouldTerminate() is called, since that call returns after the box is answered.
 */
#include "app/QuitGuard.h"

#include "library/VideoLibraryTestFixture.h"
#include "support/ModalAnswerer.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

using Stage = VideoItem::Stage;

class QuitGuardTest : public VideoLibraryTestFixture
{
protected:
};

struct MessageCase {
    const char* name;
    Stage stage;
    const char* message;
};

// No library is opened here: the message is worked out from the item alone.
class QuitGuardMessageTest : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(QuitGuardMessageTest, TheMessageNamesTheItemAndItsStep)
{
    VideoItem item(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=a"), "a"), "Keynote");
    item.setStage(GetParam().stage);
    EXPECT_EQ(QuitGuard::message(item), QString::fromUtf8(GetParam().message));
}

// The case name becomes the end of the test name, as in
// TheMessageNamesTheItemAndItsStep/Downloading, so it must be unique and hold plain letters.
INSTANTIATE_TEST_SUITE_P(Stages, QuitGuardMessageTest,
                         ::testing::Values(MessageCase{"Downloading", Stage::downloading(0.3), "“Keynote” is still downloading."},
                                           MessageCase{"Transcribing", Stage::transcribing(0.3), "“Keynote” is still transcribing."},
                                           MessageCase{"Summarizing", Stage::summarizing(), "“Keynote” is still being summarized."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuitGuardTest, QuitsAtOnceWithoutALibraryOrWithNothingProcessing)
{
    QuitGuard guard;
    EXPECT_TRUE(guard.shouldTerminate()) << "before the window is on screen";

    writeLibrary({youtubeRecord()}, {false});
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.items()[0]->stage().isFailed());
    guard.setLibrary(&lib);
    EXPECT_TRUE(guard.shouldTerminate()) << "failed items do not hold the application";

    // Destroys the library while the guard still refers to it; the guard must then read as having
    // none.
    library.reset();
    EXPECT_FALSE(guard.library()) << "held weakly";
    EXPECT_TRUE(guard.shouldTerminate());
}

TEST_F(QuitGuardTest, CancelKeepsTheItemRunningAndAsksAgainNextTime)
{
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/abc"));
    lib.items()[0]->setTitle("Keynote");
    // Set by hand, as the message follows the item's stage and not the scripted run.
    lib.items()[0]->setStage(Stage::transcribing(0.5));
    // Without a started run, runs[0] below would not exist and its cancelled flag would prove
    // nothing.
    ASSERT_TRUE(script->waitForRuns(1));
    QuitGuard guard;
    guard.setLibrary(&lib);

    ModalAnswerer cancel("Cancel", [](QMessageBox& alert) { saveScreenshot(alert, "QuitGuard-alert"); });
    EXPECT_FALSE(guard.shouldTerminate());
    EXPECT_EQ(cancel.answered, 1);
    EXPECT_EQ(cancel.text, "“Keynote” is still transcribing.");
    EXPECT_EQ(cancel.informativeText, "If you quit now, the work in progress is lost.");
    EXPECT_TRUE(cancel.buttons.contains("Cancel"));
    EXPECT_TRUE(cancel.buttons.contains("Quit Anyway"));
    EXPECT_FALSE(script->runs[0].cancelled);
    EXPECT_EQ(lib.items()[0]->stage(), Stage::transcribing(0.5));

    ModalAnswerer again("Cancel");
    EXPECT_FALSE(guard.shouldTerminate());
    EXPECT_EQ(again.text, "“Keynote” is still transcribing.");
}

TEST_F(QuitGuardTest, QuitAnywayCancelsTheWorkAndQuits)
{
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/abc"));
    ASSERT_TRUE(script->waitForRuns(1));
    QuitGuard guard;
    guard.setLibrary(&lib);

    ModalAnswerer quit("Quit Anyway");
    EXPECT_TRUE(guard.shouldTerminate());
    // No title was set, so the message shows the link, in its long form: youtu.be/abc became
    // watch?v=abc.
    EXPECT_EQ(quit.text, "“https://www.youtube.com/watch?v=abc” is still downloading.");
    // The cancelled run ends some time after the guard has answered, so the test waits before it
    // reads the flag.
    ASSERT_TRUE(script->waitForEnd(0));
    EXPECT_TRUE(script->runs[0].cancelled);
    EXPECT_EQ(lib.items()[0]->stage(), Stage::downloading(0)) << "cancelling changes no stage";
}

} // namespace
