/*
 * Shows items in the detail pane in their various stages and checks what the summary and
 * transcript tabs put on screen, from placeholders through live content to failures with their
 * buttons. Most tests add an item to the library, which selects it, and then read the content
 * widget of a tab. Later changes to the item or the settings must reach the open pane through
 * signals, so several tests keep a widget pointer and check that the same widget was updated.
 * Retry clicks are followed to the scripted runner, whose recorded start tells where the pipeline
 * would begin. Rules that need no pane are tested through static functions.
 */
#include "views/detail/DetailViewTestFixture.h"

#include "library/settings/AppSettings.h"
#include "views/detail/DetailView.h"
#include "views/detail/FailureView.h"
#include "views/detail/ItemDetailView.h"
#include "views/detail/SummarizingView.h"
#include "views/detail/SummaryTabView.h"
#include "views/detail/TranscriptTabView.h"
#include "views/summary/SummaryTextView.h"
#include "views/summary/SummaryView.h"
#include "views/transcript/TranscriptView.h"
#include "views/widgets/EmptyStateView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using Stage = VideoItem::Stage;
using SummaryContent = SummaryTabView::Content;
using TranscriptContent = TranscriptTabView::Content;

const QString stillProcessing = "This item is still processing.";

class ItemStateViewsTest : public DetailViewTestFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because it creates the library and the player that the pane is
        // built on.
        DetailViewTestFixture::SetUp();
        detail = std::make_unique<DetailView>(*library, *player);
        detail->resize(760, 600);
        detail->show();
    }
    void TearDown() override
    {
        // The pane goes before the library and the player it was given, which the base teardown
        // destroys.
        detail.reset();
        DetailViewTestFixture::TearDown();
    }

    // The item view is looked up on each call and dereferenced unchecked, so a test has to add an
    // item before it uses this.
    ItemDetailView& view() { return *detail->itemView(); }

    template<typename T>
    T* summaryContent()
    {
        // The cast gives null when the tab shows another kind of widget. Tests use that as a type
        // check, so the result must be tested before use.
        return qobject_cast<T*>(view().summaryTab()->contentView());
    }
    template<typename T>
    T* transcriptContent()
    {
        return qobject_cast<T*>(view().transcriptTab()->contentView());
    }

    std::unique_ptr<DetailView> detail;
};

// One row of the stage table: first what the item holds, then what each tab must show for it.
// Titles and descriptions are compared only where the expected content is a placeholder, so they
// stay empty elsewhere.
struct StageCase {
    const char* name;
    Stage stage;
    // Stands for three fixed segments. A transcript can also show without them: live text alone is
    // enough while transcribing.
    bool withSegments;
    QString liveText;
    QString summary;
    SummaryContent summaryContent;
    QString summaryTitle; // placeholders only
    QString summaryDescription;
    TranscriptContent transcriptContent;
    QString transcriptTitle;
    QString transcriptDescription;
};

// The same stage can lead to different content depending on what the item already holds. A
// summarizing item shows the waiting view until it has summary text, and a failed summary keeps
// its transcript tab if there are segments.
TEST_F(ItemStateViewsTest, BothTabsInEveryStage)
{
    const QString waitSummary = "The summary appears once transcription finishes";
    const QString waitDownload = "The transcript appears once the download finishes";
    // Two rows are easy to misread. In "failed-summary" the failure wins over the partial summary
    // text, and in "missing-file" both texts stay readable although the file is gone.
    const StageCase cases[] = {
        {"downloading", Stage::downloading(0.3), false, "", "", SummaryContent::placeholder, waitSummary,
         stillProcessing, TranscriptContent::placeholder, waitDownload, stillProcessing},
        {"transcribing-empty", Stage::transcribing(0), false, "", "", SummaryContent::placeholder, waitSummary,
         stillProcessing, TranscriptContent::placeholder, "No transcript yet", stillProcessing},
        {"transcribing-live", Stage::transcribing(0.1), false, "first words", "", SummaryContent::placeholder,
         waitSummary, stillProcessing, TranscriptContent::transcript, "", ""},
        {"transcribing-segments", Stage::transcribing(0.5), true, "", "", SummaryContent::placeholder, waitSummary,
         stillProcessing, TranscriptContent::transcript, "", ""},
        {"summarizing-waiting", Stage::summarizing(), true, "", "", SummaryContent::summarizing, "", "",
         TranscriptContent::transcript, "", ""},
        {"summarizing-streaming", Stage::summarizing(), true, "", "## So far", SummaryContent::summary, "", "",
         TranscriptContent::transcript, "", ""},
        {"ready", Stage::ready(), true, "", "Summary", SummaryContent::summary, "", "", TranscriptContent::transcript,
         "", ""},
        {"ready-empty", Stage::ready(), false, "", "", SummaryContent::placeholder, "No summary", "",
         TranscriptContent::placeholder, "No transcript yet", ""},
        {"missing-file", Stage::fileMissing(), true, "", "Summary", SummaryContent::summary, "", "",
         TranscriptContent::transcript, "", ""},
        {"failed-download", Stage::failed(ProcessingStep::download, "The network went away."), false, "", "",
         SummaryContent::failure, "", "", TranscriptContent::failure, "", ""},
        {"failed-summary", Stage::failed(ProcessingStep::summarize, "The server answered 500."), true, "", "partial",
         SummaryContent::failure, "", "", TranscriptContent::transcript, "", ""},
    };
    // All items go into one library and stay there. Each new one is selected on being added, so
    // the pane shows the current row.
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = youtubeItem(c.name);
        if (c.withSegments)
            item->setSegments(segments({0, 4.2, 9.8}));
        // Texts and segments are set before the item is added, so the pane meets an item that is
        // already complete for its row.
        item->setLiveText(c.liveText);
        item->setSummaryText(c.summary);
        add(item, c.stage);

        // Fatal on a mismatch, since the placeholder checks below would otherwise look into the
        // wrong widget.
        ASSERT_EQ(view().summaryTab()->content(), c.summaryContent);
        if (c.summaryContent == SummaryContent::placeholder) {
            auto* placeholder = summaryContent<EmptyStateView>();
            ASSERT_NE(placeholder, nullptr);
            EXPECT_EQ(placeholder->title(), c.summaryTitle);
            EXPECT_EQ(placeholder->description(), c.summaryDescription);
        }
        saveShot(*detail, QString("ItemState-%1-summary").arg(c.name));

        view().setTab(DetailTab::transcript);
        ASSERT_EQ(view().transcriptTab()->content(), c.transcriptContent);
        if (c.transcriptContent == TranscriptContent::placeholder) {
            auto* placeholder = transcriptContent<EmptyStateView>();
            ASSERT_NE(placeholder, nullptr);
            EXPECT_EQ(placeholder->title(), c.transcriptTitle);
            EXPECT_EQ(placeholder->description(), c.transcriptDescription);
        }
        saveShot(*detail, QString("ItemState-%1-transcript").arg(c.name));
        item->setStage(Stage::ready()); // lets the next item be added while this one is not processing
    }
}

// The placeholder functions need only an item, so this one never enters the library and lives on
// the stack.
TEST_F(ItemStateViewsTest, SymbolsOfThePlaceholders)
{
    VideoItem item(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=a"), "a"), "t");
    item.setStage(Stage::downloading());
    EXPECT_EQ(SummaryTabView::placeholderFor(item).symbol, QString("text.badge.checkmark"));
    EXPECT_EQ(TranscriptTabView::placeholderFor(item).symbol, QString("arrow.down.circle"));
    item.setStage(Stage::ready());
    EXPECT_EQ(SummaryTabView::placeholderFor(item).symbol, QString("text.page.slash"));
    EXPECT_EQ(TranscriptTabView::placeholderFor(item).symbol, QString("text.quote"));
}

TEST_F(ItemStateViewsTest, ADownloadFailureOffersRetryOnBothTabs)
{
    add(youtubeItem(), Stage::failed(ProcessingStep::download, "yt-dlp could not reach the site."));
    // No transcript exists after a failed download, so both tabs must carry the same failure with
    // the same buttons.
    for (DetailTab tab : {DetailTab::summary, DetailTab::transcript}) {
        view().setTab(tab);
        auto* failure = tab == DetailTab::summary ? summaryContent<FailureView>() : transcriptContent<FailureView>();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->emptyState()->title(), QString("Download failed"));
        EXPECT_EQ(failure->emptyState()->symbol(), QString("exclamationmark.triangle"));
        EXPECT_EQ(failure->emptyState()->description(), QString("yt-dlp could not reach the site."));
        EXPECT_EQ(failure->retryButton()->text(), QString("Retry"));
        EXPECT_TRUE(failure->retryButton()->isEnabled());
        // The settings could not help with a failed download, so their button is hidden while
        // Retry stays.
        EXPECT_TRUE(failure->settingsButton()->isHidden());
    }
    saveShot(*detail, "ItemState-failed-download");

    // Retry restarts the download.
    view().setTab(DetailTab::summary);
    // The failure view is fetched again, as the pointer from the loop is out of scope and belonged
    // to the transcript tab at the end.
    summaryContent<FailureView>()->retryButton()->click();
    // Waits for the run to reach the runner, and stops the test if none does, because the next
    // line indexes the list.
    ASSERT_TRUE(script->waitForRuns(1));
    EXPECT_EQ(script->runs[0].start, PipelineStart::download);
}

TEST_F(ItemStateViewsTest, AMissingKeyOffersTheSettingsAndKeepsTheTranscript)
{
    const auto item = youtubeItem();
    // The segments decide two things below: the transcript tab keeps its content, and the retry
    // can begin at the summary.
    item->setSegments(segments({0, 5}));
    add(item, Stage::failed(ProcessingStep::summarize, "Add your Claude (Anthropic) API key in Settings."));
    auto* failure = summaryContent<FailureView>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->emptyState()->title(), QString("Summarize failed"));
    EXPECT_EQ(failure->retryButton()->text(), QString("Retry Summary"));
    EXPECT_FALSE(failure->settingsButton()->isHidden());
    EXPECT_EQ(failure->settingsButton()->text(), QString("Open Settings…"));
    saveShot(*detail, "ItemState-failed-summary-api-key");

    // This local hides the fixture's settings member for the rest of the test.
    QSignalSpy settings(detail.get(), &DetailView::settingsRequested);
    // The click has to travel from the failure view up to the pane, which emits its own signal.
    failure->settingsButton()->click();
    EXPECT_EQ(settings.size(), 1);

    view().setTab(DetailTab::transcript);
    EXPECT_EQ(view().transcriptTab()->content(), TranscriptContent::transcript);

    view().setTab(DetailTab::summary);
    summaryContent<FailureView>()->retryButton()->click();
    ASSERT_TRUE(script->waitForRuns(1));
    // The transcript is reused, so nothing is downloaded or transcribed again.
    EXPECT_EQ(script->runs[0].start, PipelineStart::summarize);
}

// Without a transcript both tabs show the failure, and each one's way to the settings reaches the pane's owner.
TEST_F(ItemStateViewsTest, AMissingKeyWithoutATranscriptOffersTheSettingsOnBothTabs)
{
    add(youtubeItem(), Stage::failed(ProcessingStep::summarize, "Add your Claude (Anthropic) API key in Settings."));
    QSignalSpy settings(detail.get(), &DetailView::settingsRequested);
    for (DetailTab tab : {DetailTab::summary, DetailTab::transcript}) {
        view().setTab(tab);
        auto* failure = tab == DetailTab::summary ? summaryContent<FailureView>() : transcriptContent<FailureView>();
        ASSERT_NE(failure, nullptr);
        ASSERT_FALSE(failure->settingsButton()->isHidden());
        failure->settingsButton()->click();
    }
    // One click on each tab. A tab whose button was not connected would leave the count at one.
    EXPECT_EQ(settings.size(), 2);
}

// The label must match what the click does. With segments it reads "Retry Summary" and starts at
// the summary; here there are none, so it reads "Retry" and the run starts from the download.
TEST_F(ItemStateViewsTest, ASummaryThatFailedWithoutATranscriptOffersTheStartRetryTakes)
{
    add(youtubeItem(), Stage::failed(ProcessingStep::summarize, "The request timed out."));
    auto* failure = summaryContent<FailureView>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->retryButton()->text(), QString("Retry"));
    failure->retryButton()->click();
    ASSERT_TRUE(script->waitForRuns(1));
    EXPECT_EQ(script->runs[0].start, PipelineStart::download);
}

// The offer depends on the step and the message together. The text is searched for "api key" in
// any letter case, and the space counts: "the api KEY was refused" matches, "apikey" does not. The
// same key message under the transcribe step offers nothing.
TEST(FailureViewRulesTest, TheSettingsLinkNeedsAFailedSummaryThatMentionsAKey)
{
    struct Case {
        ProcessingStep step;
        const char* message;
        bool offers;
    } const cases[] = {
        {ProcessingStep::summarize, "Add your OpenAI API key in Settings.", true},
        {ProcessingStep::summarize, "the api KEY was refused", true},
        {ProcessingStep::summarize, "Api Key invalid", true},
        {ProcessingStep::summarize, "The request timed out.", false},
        {ProcessingStep::summarize, "apikey", false},
        {ProcessingStep::transcribe, "Add your OpenAI API key in Settings.", false},
        {ProcessingStep::download, "api key", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureView::offersSettings(Stage::failed(c.step, c.message)), c.offers) << c.message;
}

// Retry is blocked while another item in the library is being processed, even though the failed
// item itself is idle.
TEST_F(ItemStateViewsTest, RetryWaitsForTheItemBeingProcessed)
{
    // This item goes in first and stays in the library after the second one takes over the
    // selection.
    const auto busy = add(youtubeItem("Busy"), Stage::transcribing(0.2));
    const auto failed = youtubeItem("Failed");
    failed->setSegments(segments({0}));
    add(failed, Stage::failed(ProcessingStep::summarize, "The request timed out."));
    auto* failure = summaryContent<FailureView>();
    ASSERT_NE(failure, nullptr);
    EXPECT_FALSE(failure->retryButton()->isEnabled());
    EXPECT_TRUE(failure->settingsButton()->isHidden());
    // Only the other item changes here. The failure view already on screen must notice and enable
    // its button, which is why the old pointer is used again.
    busy->setStage(Stage::ready());
    EXPECT_TRUE(failure->retryButton()->isEnabled());
}

// The stage can carry a detail text, which the waiting view shows as it is. The notice about the
// first summary belongs to the model download and goes away when the detail moves on.
TEST_F(ItemStateViewsTest, SummarizingShowsTheDetailAndOneNotice)
{
    const auto item = youtubeItem();
    // The last segment ends at 11 seconds, so the notice for long recordings cannot be the one
    // that appears.
    item->setSegments(segments({0, 10}));
    add(item, Stage::summarizing(QString("Downloading model — 1.2 GB of 2.4 GB")));
    auto* waiting = summaryContent<SummarizingView>();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->detailLabel()->text(), QString("Downloading model — 1.2 GB of 2.4 GB"));
    EXPECT_FALSE(waiting->noticeLabel()->isHidden());
    EXPECT_TRUE(waiting->noticeLabel()->text().startsWith("First summary only: the built-in AI model"));
    saveShot(*detail, "ItemState-summarizing-model-download");

    item->setStage(Stage::summarizing(QString("Loading model…")));
    // A new detail must update the view in place. A rebuilt view would also leave the pointer used
    // below dangling.
    EXPECT_EQ(summaryContent<SummarizingView>(), waiting);
    EXPECT_EQ(waiting->detailLabel()->text(), QString("Loading model…"));
    EXPECT_TRUE(waiting->noticeLabel()->isHidden());

    item->setStage(Stage::summarizing());
    // Without a detail the label falls back to a general text instead of going blank.
    EXPECT_EQ(waiting->detailLabel()->text(), QString("Summarizing…"));
}

// Makes a recording of 100 equal segments that ends exactly at lastEnd. For 7200 seconds and 80000
// bytes each segment lasts 72 seconds and holds 800 letters, so the second runs from 72 to 144.
// The text is divided as integers: a remainder is dropped, and fewer than 100 bytes would give
// empty segments.
QList<TranscriptSegment> recording(double lastEnd, int bytesOfText)
{
    const int count = 100;
    QList<TranscriptSegment> list;
    for (int i = 0; i < count; ++i) {
        const double start = lastEnd * i / count;
        list.append({start, lastEnd * (i + 1) / count, QString(bytesOfText / count, 'w')});
    }
    return list;
}

// The notice depends on the recording and on the chosen provider, so changing the setting must
// show or hide it while the item stays untouched.
TEST_F(ItemStateViewsTest, TheLongRecordingNoticeFollowsTheProviderSetting)
{
    const auto twoHours = youtubeItem();
    twoHours->setSegments(recording(7200, 80000));
    add(twoHours, Stage::summarizing());
    auto* waiting = summaryContent<SummarizingView>();
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->noticeLabel()->isHidden()); // the built-in provider is the default
    EXPECT_EQ(waiting->noticeLabel()->text(),
              QString("Long recordings take a while to summarize on this computer — the model reads the whole "
                      "transcript before it can write. For fast summaries, switch to a cloud provider in Settings."));
    saveShot(*detail, "ItemState-summarizing-long-recording");

    // A cloud provider does not read the transcript on this computer, so the notice has to vanish
    // at once and return with the local provider.
    settings.setSummaryProvider(SummaryProvider::claude);
    EXPECT_TRUE(waiting->noticeLabel()->isHidden());
    settings.setSummaryProvider(SummaryProvider::local);
    EXPECT_FALSE(waiting->noticeLabel()->isHidden());

    // Fifty minutes never counts as long, whatever the amount of text.
    VideoItem fiftyMinutes(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=b"), "b"), "t");
    fiftyMinutes.setStage(Stage::summarizing());
    fiftyMinutes.setSegments(recording(3000, 400000));
    // The text is five times that of the two-hour item, with 4000 letters in each segment, yet
    // there is no notice: the length of 3000 seconds decides.
    EXPECT_FALSE(SummarizingView::notice(fiftyMinutes, SummaryProvider::local).has_value());
}

// The first summary text replaces the waiting view. From then on one summary view must last
// through further text and the change to ready, so that the reader's view is not rebuilt under
// them.
TEST_F(ItemStateViewsTest, TheSummaryViewStaysFromTheFirstTextToReady)
{
    const auto item = youtubeItem();
    item->setSegments(segments({0, 4}));
    add(item, Stage::summarizing());
    EXPECT_NE(summaryContent<SummarizingView>(), nullptr);

    item->setSummaryText("Intro");
    auto* summary = summaryContent<SummaryView>();
    ASSERT_NE(summary, nullptr);
    // The new text continues the old one, the way a streamed summary grows, and ends without a
    // line break.
    item->setSummaryText("Intro text\n## Points\n- one [0:04]");
    item->setStage(Stage::ready());
    // Comparing the pointers shows that neither the longer text nor the new stage created another
    // view.
    EXPECT_EQ(summaryContent<SummaryView>(), summary);
    EXPECT_EQ(summary->textView()->renderedText(), QString("Intro text\n## Points\n- one [0:04]"));
    // Only lines closed by a line break are committed. The last line, "- one [0:04]", has none, so
    // it is rendered but stays out of the committed text even in the ready stage.
    EXPECT_EQ(summary->textView()->committedText(), QString("Intro text\n## Points\n"));
    saveShot(*detail, "ItemState-summary-ready");

    // The text size follows the setting live.
    settings.setSummaryTextScale(1.5);
    EXPECT_DOUBLE_EQ(summary->textView()->scale(), 1.5);
    // A stored scale that is not a positive number counts as the default.
    settings.setSummaryTextScale(0.0);
    EXPECT_DOUBLE_EQ(summary->textView()->scale(), 1.0);
    saveShot(*detail, "ItemState-summary-scaled");
}

} // namespace
