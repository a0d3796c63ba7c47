/*
 * Exercises the detail pane from outside: tests change the library's selection or an item's
 * fields, or press the pane's buttons, and then read what its widgets show. add() leaves the new
 * item selected, and a new selection brings a new item view, so tests fetch the view again after
 * it. Tests of the header and its badges also build an ItemHeaderView directly over an item,
 * without the pane. Toasts and scrolling are animated, so their end states are awaited with a time
 * limit before they are checked.
 */
#include "views/detail/DetailViewTestFixture.h"

#include "library/settings/AppSettings.h"
#include "platform/desktop/Pasteboard.h"
#include "services/summary/SummaryPrompts.h"
#include "support/DefaultLocale.h"
#include "views/adding/AddMediaPopover.h"
#include "views/detail/DetailView.h"
#include "views/detail/ItemDetailView.h"
#include "views/detail/SummaryTabView.h"
#include "views/detail/ToastView.h"
#include "views/detail/TranscriptTabView.h"
#include "views/summary/SummaryTextView.h"
#include "views/summary/SummaryView.h"
#include "views/transcript/TranscriptView.h"
#include "views/widgets/BadgeLabel.h"
#include "views/widgets/EmptyStateView.h"
#include "views/widgets/Popover.h"
#include "views/widgets/ReduceMotion.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolButton>

#include <functional>

namespace {

using Stage = VideoItem::Stage;

// Takes the addresses that QDesktopServices would otherwise hand to the desktop. The test that
// uses it sets and unsets it as the handler. Because Q_OBJECT stands in a .cpp file here, the moc
// output has to be included at the end of the file.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by its name, given as the string "open" to setUrlHandler(), so it must stay a slot and
    // keep that name.
    void open(const QUrl& url) { opened.append(url); }
};

class DetailViewTest : public DetailViewTestFixture
{
protected:
    void SetUp() override
    {
        DetailViewTestFixture::SetUp();
        detail = std::make_unique<DetailView>(*library, *player);
        detail->resize(760, 640);
        // The pane has to be on screen, since tests check isVisible() on its parts and where they
        // are placed.
        detail->show();
    }
    void TearDown() override
    {
        // The pane was built over the library and the player, so it goes before the base fixture
        // is torn down.
        detail.reset();
        DetailViewTestFixture::TearDown();
    }

    // The item view of the moment. ASSERT_NE needs a function that returns void, so a missing view
    // is recorded with EXPECT_NE before it is dereferenced. Do not keep the reference across a
    // change of selection.
    ItemDetailView& itemView()
    {
        EXPECT_NE(detail->itemView(), nullptr);
        return *detail->itemView();
    }

    std::unique_ptr<DetailView> detail;
};

TEST_F(DetailViewTest, NothingSelectedInvitesToAddMedia)
{
    ASSERT_NE(detail->emptyState(), nullptr);
    EXPECT_EQ(detail->emptyState()->title(), QString("Nothing Selected"));
    EXPECT_EQ(detail->emptyState()->symbol(), QString("sidebar.right"));
    EXPECT_EQ(detail->emptyState()->description(),
              QString("Select an item from the list — or drop a video or audio file anywhere in the window."));
    ASSERT_NE(detail->addMediaButton(), nullptr);
    EXPECT_EQ(detail->addMediaButton()->text(), QString("Add Media"));
    EXPECT_TRUE(detail->addMediaButton()->isEnabled());
    EXPECT_EQ(detail->addMediaButton()->toolTip(), QString("Add a YouTube video, a podcast episode, or open a local file"));
    saveShot(*detail, "DetailView-nothing-selected");

    // Another item downloading: the button waits for it.
    const auto busy = add(youtubeItem(), Stage::downloading(0.2));
    // add() selected the new item; clearing the selection brings the empty state back while that
    // item is still downloading.
    library->setSelectedItemID(std::nullopt);
    // Fetched anew, since the pane has shown an item in between.
    ASSERT_NE(detail->addMediaButton(), nullptr);
    EXPECT_FALSE(detail->addMediaButton()->isEnabled());
    EXPECT_EQ(detail->addMediaButton()->toolTip(), QString("Wait for the current item to finish"));
    saveShot(*detail, "DetailView-nothing-selected-busy");
    // The item is not selected, yet the button has to follow its stage.
    busy->setStage(Stage::ready());
    EXPECT_TRUE(detail->addMediaButton()->isEnabled());
}

TEST_F(DetailViewTest, TheAddButtonOpensThePopoverWhichClosesItself)
{
    // Counts the changes of state: one for opening and one for closing make the 2 expected at the
    // end.
    QSignalSpy presented(detail.get(), &DetailView::isAddPopoverPresentedChanged);
    detail->addMediaButton()->click();
    EXPECT_TRUE(detail->isAddPopoverPresented());
    ASSERT_NE(detail->addPopover(), nullptr);
    EXPECT_TRUE(detail->addPopover()->isVisible());
    auto* form = qobject_cast<AddMediaPopover*>(detail->addPopover()->content());
    ASSERT_NE(form, nullptr);
    saveShot(*detail->addPopover(), "DetailView-add-media-popover");

    // The form closes its popover itself.
    form->cancelButton()->click();
    EXPECT_FALSE(detail->isAddPopoverPresented());
    EXPECT_EQ(presented.size(), 2);
}

TEST_F(DetailViewTest, ANewSelectionOpensOnTheSummaryTabAndDropsTheToast)
{
    const auto first = add(youtubeItem("First"), Stage::ready());
    // The transcript needs text, or copying it below would have nothing to confirm with a toast.
    first->setSegments(segments({0, 4}));
    itemView().setTab(DetailTab::transcript);
    itemView().copyCurrentTab();
    ASSERT_TRUE(itemView().toast().has_value());
    // A QPointer, because the view may be deleted once the selection moves on. The later check
    // accepts a view that is gone as well as one that is hidden.
    QPointer<ItemDetailView> firstView = detail->itemView();

    // The same item staying selected keeps its view through stage changes.
    first->setStage(Stage::summarizing());
    EXPECT_EQ(detail->itemView(), firstView.data());
    EXPECT_EQ(itemView().tab(), DetailTab::transcript);

    add(youtubeItem("Second"), Stage::ready());
    ASSERT_NE(detail->itemView(), firstView.data());
    EXPECT_EQ(itemView().item()->title(), QString("Second"));
    EXPECT_EQ(itemView().tab(), DetailTab::summary);
    EXPECT_FALSE(itemView().toast().has_value());
    EXPECT_FALSE(itemView().seekTarget().has_value());
    EXPECT_TRUE(firstView.isNull() || !firstView->isVisible());

    // "First" is still in the library, so this also shows that deleting the selected item does not
    // select a neighbour.
    library->deleteItem(library->selectedItem());
    EXPECT_EQ(detail->itemView(), nullptr);
    EXPECT_NE(detail->emptyState(), nullptr);
}

TEST_F(DetailViewTest, TheHeaderDescribesTheItemAndFollowsIt)
{
    const auto item = add(youtubeItem("https://www.youtube.com/watch?v=abc123"), Stage::downloading());
    ItemHeaderView& header = *itemView().header();
    // Formatted by the header's own function, so the test holds whatever way the locale writes
    // dates.
    const QString added = "added " + ItemHeaderView::abbreviatedDate(QDate(2024, 3, 5));
    EXPECT_EQ(header.titleLabel()->text(), QString("https://www.youtube.com/watch?v=abc123"));
    EXPECT_EQ(header.descriptionLabel()->text(), "YouTube · " + added);
    EXPECT_TRUE(header.badgeRow()->isHidden());
    // 12.5 logical pixels, between the type scale's whole sizes.
    const QFont font = header.descriptionLabel()->font();
    // pixelSize() is -1 for a font set in points, which are then converted at 72 to the inch:
    // 9.375 points at 96 dpi are 9.375 * 96 / 72 = 12.5 pixels.
    const double pixels = font.pixelSize() > 0 ? font.pixelSize()
                                               : font.pointSizeF() * header.logicalDpiY() / 72.0;
    EXPECT_NEAR(pixels, 12.5, 0.01);

    item->setTitle("Rivers of the World");
    // 3725 s is 3600 + 2 * 60 + 5, shown as 1:02:05.
    item->setDurationSeconds(3725);
    EXPECT_EQ(header.titleLabel()->text(), QString("Rivers of the World"));
    EXPECT_EQ(header.descriptionLabel()->text(), "YouTube · 1:02:05 · " + added);

    // Not a number counts as no duration: the part disappears together with its separator.
    item->setDurationSeconds(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(header.descriptionLabel()->text(), "YouTube · " + added);

    item->setDetectedLanguage(QString("de"));
    item->setWhisperModel(QString("large-v3"));
    // With no summary model set, the last badge falls back to "built-in model".
    item->setSummaryProvider(QString("builtin"));
    ASSERT_FALSE(header.badgeRow()->isHidden());
    QStringList texts;
    for (QLabel* badge : header.badgeLabels())
        texts.append(badge->text());
    EXPECT_EQ(texts, (QStringList{"German", "Whisper large-v3", "On-device summary · built-in model"}));
    saveShot(*detail, "DetailView-header-badges");
}

// Each field the header shows refreshes it by itself: after the change the
// header shows what a header made afresh over the item shows.
TEST_F(DetailViewTest, EachFieldTheHeaderShowsRefreshesItAlone)
{
    // Each change touches one field, apart from the summary model, so a field whose change the
    // header does not listen to fails under its own name.
    const struct {
        const char* field;
        std::function<void(VideoItem&)> change;
    } cases[] = {
        {"title", [](VideoItem& item) { item.setTitle("Rivers of the World"); }},
        {"source", [](VideoItem& item) { item.setSource(VideoItem::Source::localFile(QUrl::fromLocalFile("/m/a.mp3"))); }},
        {"duration", [](VideoItem& item) { item.setDurationSeconds(65); }},
        {"language", [](VideoItem& item) { item.setDetectedLanguage(QString("de")); }},
        {"whisper model", [](VideoItem& item) { item.setWhisperModel(QString("base")); }},
        {"transcription stats", [](VideoItem& item) { item.setTranscriptionStats(QString("YouTube captions")); }},
        {"summary provider", [](VideoItem& item) { item.setSummaryProvider(QString("builtin")); }},
        {"summary model", [](VideoItem& item) {
             // The model shows in the badge of the built-in provider, so that is set first.
             // Setting it changes the badge too, but a header that missed the model would then
             // still read "built-in model", and the comparison with a fresh header catches that.
             item.setSummaryProvider(QString("builtin"));
             item.setSummaryModel(QString("mlx-community/Qwen3-4B-Instruct-2507-4bit"));
         }},
    };
    const auto shown = [](const ItemHeaderView& header) {
        QStringList texts{header.titleLabel()->text(), header.descriptionLabel()->text()};
        for (QLabel* badge : header.badgeLabels())
            texts.append(badge->text());
        return texts;
    };
    for (const auto& c : cases) {
        // A new item each round, so that no earlier change is left to hide a missing refresh.
        VideoItem item(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=a"), "a"), "A talk");
        ItemHeaderView header(item);
        const QStringList before = shown(header);
        c.change(item);
        const QStringList after = shown(header);
        EXPECT_NE(after, before) << c.field;
        // A header built now reads the item's current fields, so it shows what the older one
        // should have caught up with.
        EXPECT_EQ(after, shown(ItemHeaderView(item))) << c.field;
    }
}

TEST(ItemHeaderBadgesTest, BadgesInOrderFromTheItemsFields)
{
    using Badge = ItemHeaderView::Badge;
    // Each row fills the five fields and lists the badges expected from left to right: language,
    // then transcription, then summary. The second value of a badge is true for a language and
    // false for the other two.
    struct Case {
        // The rows fix the choices. A code without a known name is shown as it is ("zz"). The
        // transcription stats appear when no Whisper model is set. Providers other than "builtin"
        // get no badge. A model with a known short name shows that, and another one shows what
        // follows the slash, so "someone/Other-Model" becomes "Other-Model".
        std::optional<QString> language, whisper, stats, provider, model;
        QList<Badge> expected;
    } const cases[] = {
        {{}, {}, {}, QString("claude"), QString("claude-opus-5"), {}},
        {QString("en"), {}, {}, {}, {}, {{"English", true}}},
        {QString("pt"), {}, QString("YouTube captions"), {}, {}, {{"Portuguese", true}, {"YouTube captions", false}}},
        {QString("zz"), {}, {}, {}, {}, {{"zz", true}}},
        {{}, QString("base"), QString("ignored when a model is known"), {}, {}, {{"Whisper base", false}}},
        {{}, {}, {}, QString("builtin"), {}, {{"On-device summary · built-in model", false}}},
        {{}, {}, {}, QString("builtin"), QString("mlx-community/Qwen3-4B-Instruct-2507-4bit"),
         {{"On-device summary · Qwen 3 4B", false}}},
        {{}, {}, {}, QString("builtin"), QString("someone/Other-Model"), {{"On-device summary · Other-Model", false}}},
        {{}, {}, {}, QString("local"), QString("llama3"), {}},
    };
    for (const Case& c : cases) {
        VideoItem item(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=a"), "a"), "t");
        item.setDetectedLanguage(c.language);
        item.setWhisperModel(c.whisper);
        item.setTranscriptionStats(c.stats);
        item.setSummaryProvider(c.provider);
        item.setSummaryModel(c.model);
        // The language code labels a failure, with "-" for the rows that have none.
        EXPECT_EQ(ItemHeaderView::badges(item), c.expected) << c.language.value_or("-").toStdString();
    }
}

// The language badge names the language as the user's locale writes it,
// capitalised word by word.
TEST(ItemHeaderBadgesTest, TheLanguageIsNamedInTheUsersLocale)
{
    // French writes "allemand" in lower case, so "Allemand" shows the capital being added.
    // Japanese has no capitals to add, the C locale gives English names, and an unknown code comes
    // back unchanged in a German locale too.
    struct Case {
        QLocale locale;
        QString code;
        QString expected;
    } const cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "en", "Englisch"},
        {QLocale(QLocale::French, QLocale::France), "de", "Allemand"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "de", "ドイツ語"},
        {QLocale::c(), "de", "German"},
        {QLocale(QLocale::German, QLocale::Germany), "zz", "zz"},
    };
    for (const Case& c : cases) {
        // languageName() is given nothing but the code, so the locale has to be the application's
        // default before the call.
        const DefaultLocale locale(c.locale);
        EXPECT_EQ(ItemHeaderView::languageName(c.code), c.expected) << c.locale.name().toStdString();
    }
}

TEST_F(DetailViewTest, ToolbarCommandsFollowTheItemAndTheTab)
{
    // The controls are passed as functions that build one under a given parent, so a new item view
    // can get its own. They are set before add(), which creates the view.
    detail->setAccessories({[](QWidget* parent) { return new QPushButton("Feedback", parent); },
                            [](QWidget* parent) {
                                auto* control = new QPushButton("Text Size", parent);
                                control->setObjectName("textSize");
                                return control;
                            }});
    const auto item = add(youtubeItem(), Stage::transcribing(0.1));
    ItemDetailView& view = itemView();

    EXPECT_EQ(view.starButton()->text(), QString("Star"));
    EXPECT_EQ(view.starButton()->toolTip(), QString("Add to Starred"));
    // The click changes the item, and the button's text and tool tip then follow the item's new
    // state.
    view.starButton()->click();
    EXPECT_TRUE(item->isStarred());
    EXPECT_EQ(view.starButton()->text(), QString("Unstar"));
    EXPECT_EQ(view.starButton()->toolTip(), QString("Remove from Starred"));

    EXPECT_FALSE(view.webButton()->isHidden());
    EXPECT_EQ(view.webButton()->text(), QString("Open on YouTube"));
    EXPECT_EQ(view.webButton()->toolTip(), QString("Open on YouTube"));

    // No text yet: nothing to copy, on either tab.
    EXPECT_EQ(view.copyButton()->toolTip(), QString("Copy summary"));
    EXPECT_FALSE(view.copyButton()->isEnabled());
    EXPECT_FALSE(view.magicCopyButton()->isEnabled());
    EXPECT_EQ(view.magicCopyButton()->toolTip(),
              QString("Copy the transcript with a ready-made summary prompt — paste it into Claude or ChatGPT"));
    ASSERT_NE(view.textSizeControl(), nullptr);

    // Segments alone are enough for the prompt copy, which takes the transcript, even while the
    // item is still transcribing.
    item->setSegments(segments({0, 4.2}));
    EXPECT_TRUE(view.magicCopyButton()->isEnabled());
    EXPECT_FALSE(view.copyButton()->isEnabled()); // the summary is still empty

    // The one copy button serves both tabs: here it turns to the transcript, which has text, and
    // comes on. The text size control belongs to the summary and leaves with it.
    view.transcriptTabButton()->click();
    EXPECT_EQ(view.tab(), DetailTab::transcript);
    EXPECT_EQ(view.textSizeControl(), nullptr);
    EXPECT_EQ(view.copyButton()->toolTip(), QString("Copy transcript"));
    EXPECT_TRUE(view.copyButton()->isEnabled());
    saveShot(*detail, "DetailView-toolbar-transcript-tab");

    view.summaryTabButton()->click();
    EXPECT_NE(view.textSizeControl(), nullptr);
}

TEST_F(DetailViewTest, TheWebPageButtonDependsOnTheSource)
{
    // A local file has no web page to open.
    add(localAudioItem(), Stage::ready());
    EXPECT_TRUE(itemView().webButton()->isHidden());

    add(podcastItem(), Stage::ready());
    EXPECT_FALSE(itemView().webButton()->isHidden());
    EXPECT_EQ(itemView().webButton()->text(), QString("Open in Apple Podcasts"));

    // The button opens the episode's page with the default application.
    UrlRecorder recorder;
    // From here https addresses go to the recorder, so the click starts no browser.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    itemView().webButton()->click();
    // The handler holds for the whole process, so it is taken out again before later tests run.
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl("https://podcasts.apple.com/us/podcast/x/id123?i=456")});
}

TEST_F(DetailViewTest, CopyActionsFillTheClipboardAndConfirmWithAToast)
{
    const auto item = add(youtubeItem("Rivers"), Stage::ready());
    // The stray spaces and the tab must not reach the copied text. Each segment becomes one line
    // with its start time, so 65 s gives "[1:05] Second line"; the end times are not used.
    item->setSegments({{0, 4, " Hello there"}, {65, 70, "\tSecond line "}});
    // Copied as it stands, with the Markdown signs and the time stamp.
    item->setSummaryText("## Points\n- water [0:00]");
    ItemDetailView& view = itemView();

    view.copyButton()->click();
    EXPECT_EQ(Pasteboard::plainString(), QString("## Points\n- water [0:00]"));
    ASSERT_TRUE(view.toast().has_value());
    EXPECT_EQ(view.toast()->message, QString("Summary copied"));
    EXPECT_TRUE(view.toastView()->isVisible());
    EXPECT_EQ(view.toastView()->message(), QString("Summary copied"));
    EXPECT_TRUE(view.toastTimer().isActive());
    EXPECT_EQ(view.toastTimer().interval(), 2000);
    // Clicks pass through the toast to what lies beneath it.
    EXPECT_TRUE(view.toastView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // It floats 16 above the bottom edge once it has slid in.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.toastView()->geometry().bottom() + 1 + 16 == view.height(); }, 30'000));
    saveShot(*detail, "DetailView-toast");
    const QUuid firstToast = view.toast()->id;

    // Pressed while the first toast is still up: the new one takes its place under a new id, and
    // the timer is running for it.
    view.magicCopyButton()->click();
    // The prompt contains the same text that copying the transcript gives further down.
    EXPECT_EQ(Pasteboard::plainString(), SummaryPrompts::fullPrompt(settings, "Rivers", "[0:00] Hello there\n[1:05] Second line"));
    ASSERT_TRUE(view.toast().has_value());
    EXPECT_EQ(view.toast()->message, QString("Prompt copied — paste into Claude or ChatGPT"));
    EXPECT_NE(view.toast()->id, firstToast);
    EXPECT_TRUE(view.toastTimer().isActive());

    view.setTab(DetailTab::transcript);
    view.copyButton()->click();
    EXPECT_EQ(Pasteboard::plainString(), QString("[0:00] Hello there\n[1:05] Second line"));
    EXPECT_EQ(view.toast()->message, QString("Transcript copied"));

    // The toast counts as gone at once, even if its widget is still fading out. The timer stops
    // with it, so it cannot cut a later toast short.
    view.hideToast();
    EXPECT_FALSE(view.toast().has_value());
    EXPECT_FALSE(view.toastTimer().isActive());
}

TEST_F(DetailViewTest, TheToastSlidesAndFadesInAndOut)
{
    const auto item = add(youtubeItem("Rivers"), Stage::ready());
    item->setSummaryText("## Points");
    ItemDetailView& view = itemView();
    // The same widget serves one toast after another, so this reference stays good throughout the
    // test.
    ToastView& toast = *view.toastView();
    // With reduced motion the toast appears and goes at once, so what is expected between the
    // steps depends on this.
    const bool moves = !ReduceMotion::isOn();

    view.copyButton()->click();
    // Skipped with reduced motion, where the toast does not start from unseen.
    if (moves)
        EXPECT_EQ(toast.opacity(), 0) << "it starts unseen and fades in";
    // bottom() is the last row inside the rectangle, so 1 is added to reach the edge: in a view
    // 600 high the toast rests with its last row at 583, and 583 + 1 + 16 = 600.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return toast.opacity() == 1 && toast.geometry().bottom() + 1 + 16 == view.height(); }, 60'000));

    view.hideToast();
    EXPECT_EQ(toast.isVisible(), moves) << "it fades out before it goes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast.isHidden(); }, 60'000));
    // A fade leaves the opacity at 0; without motion it was never lowered from 1.
    EXPECT_EQ(toast.opacity(), moves ? 0 : 1);

    // A new toast comes back fully drawn where it belongs.
    view.copyButton()->click();
    // After a fade the widget was left hidden at opacity 0, so both have to be brought back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return toast.opacity() == 1 && toast.geometry().bottom() + 1 + 16 == view.height(); }, 60'000));
    EXPECT_TRUE(toast.isVisible());
}

TEST_F(DetailViewTest, AToastWiderThanANarrowPaneWrapsInsideIt)
{
    const auto item = add(youtubeItem("Rivers"), Stage::ready());
    item->setSegments(segments({0}));
    ItemDetailView& view = itemView();
    ToastView& toast = *view.toastView();
    view.copyWithPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast.opacity() == 1; }, 60'000));
    // Measured while the pane is 760 wide and the message fits on one line, to compare with the
    // narrow pane.
    const int oneLine = toast.height();

    detail->resize(300, 640);
    // The new width reaches the item view through the layout, so the next toast is not raised
    // before it has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.width() == 300; }, 60'000));
    view.copyWithPrompt();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return toast.opacity() == 1 && toast.geometry().bottom() + 1 + 16 == view.height(); }, 60'000));
    EXPECT_TRUE(view.rect().contains(toast.geometry())) << "the capsule is whole inside the pane";
    EXPECT_GT(toast.height(), oneLine) << "its message wraps";
    EXPECT_EQ(toast.message(), QString("Prompt copied — paste into Claude or ChatGPT"));
    saveShot(*detail, "DetailView-toast-narrow");
}

TEST_F(DetailViewTest, BadgesWrapAndEndInAnEllipsisWhereTheyCannotFit)
{
    const auto item = add(youtubeItem(), Stage::ready());
    item->setDetectedLanguage(QString("en"));
    item->setWhisperModel(QString("large-v3-v20240930_626MB"));
    item->setSummaryProvider(QString("builtin"));
    item->setSummaryModel(QString("mlx-community/Qwen3-4B-Instruct-2507-4bit"));
    // A header of its own, so that its width can be set without the pane's layout interfering.
    ItemHeaderView header(*item);
    header.show();
    // At 760 all three badges share a row, at 300 they wrap but stay whole, and at 180 the Whisper
    // badge is too long even for a row of its own.
    for (const int width : {760, 300, 180}) {
        header.resize(width, 400);
        // Lets the pending layout run, since the badges' places are read right after.
        QCoreApplication::processEvents();
        ASSERT_EQ(header.width(), width);
        const QList<QLabel*> badges = header.badgeLabels();
        ASSERT_EQ(badges.size(), 3);
        // Distinct top edges of the badges; their number is the number of rows.
        QSet<int> rows;
        for (QLabel* label : badges) {
            auto* badge = qobject_cast<BadgeLabel*>(label);
            ASSERT_TRUE(badge);
            const std::string text = badge->text().toStdString();
            const QRect placed(badge->mapTo(&header, QPoint()), badge->size());
            // Mapped into the header's coordinates, a badge has to keep clear of the 24 pixel
            // margins left and right.
            EXPECT_TRUE(header.contentsRect().marginsRemoved({24, 0, 24, 0}).contains(placed)) << width << " " << text;
            const QString shown = badge->shownText();
            // The drawn text is either whole or a beginning of it with an ellipsis: "Whisper lar…"
            // without its last character is "Whisper lar", with which the full text starts.
            EXPECT_TRUE(shown == badge->text()
                        || (shown.endsWith(QChar(0x2026)) && badge->text().startsWith(shown.chopped(1))))
                << width << " " << text << " drawn as " << shown.toStdString();
            // What is drawn must fit between the paddings, so that the badge itself does not clip
            // it.
            EXPECT_LE(badge->fontMetrics().horizontalAdvance(shown), badge->width() - 2 * BadgeLabel::horizontalPadding);
            rows.insert(placed.top());
        }
        if (width == 760)
            EXPECT_EQ(rows.size(), 1) << "side by side where they fit";
        if (width == 300) {
            EXPECT_GT(rows.size(), 1) << "wrapped onto another row";
            for (QLabel* badge : badges)
                EXPECT_EQ(qobject_cast<BadgeLabel*>(badge)->shownText(), badge->text()) << "each whole on its row";
        }
        // Badge 1 is the Whisper one, after the language.
        if (width == 180)
            EXPECT_TRUE(qobject_cast<BadgeLabel*>(badges[1])->shownText().endsWith(QChar(0x2026)));
        saveShot(header, QString("DetailView-header-badges-%1").arg(width));
    }
}

// The rectangle of the first seek chip of a summary view, in its viewport.
QRect firstChipRect(SummaryTextView& text)
{
    // Goes through the text piece by piece until one links to the app's own scheme, which marks a
    // chip. Web links in a summary are passed over.
    for (QTextBlock block = text.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref().startsWith("skimwell://")) {
                QTextCursor cursor(text.document());
                // One past the start puts the cursor inside the chip, behind its first character.
                // The rectangle is that of this cursor and not of the whole chip, which is enough
                // to aim a click at.
                cursor.setPosition(it.fragment().position() + 1);
                return text.cursorRect(cursor);
            }
        }
    }
    // No chip found: the empty rectangle fails the caller's check before it clicks.
    return {};
}

TEST_F(DetailViewTest, ClickingATimeStampShowsThatMomentInTheTranscriptOnce)
{
    const auto item = add(youtubeItem(), Stage::ready());
    // Two hundred segments of 5 s, so the row looked for is far below the first screen and the
    // list really has to scroll.
    QList<TranscriptSegment> list = manySegments(200, 5);
    item->setSegments(list);
    // [12:34] is 12 * 60 + 34 = 754 s and is drawn as a chip that can be clicked.
    item->setSummaryText("# Summary\nThe key moment is at [12:34] in the talk.");
    ItemDetailView& view = itemView();
    SummaryTabView* summaryTab = view.summaryTab();
    ASSERT_NE(summaryTab, nullptr);
    ASSERT_EQ(summaryTab->content(), SummaryTabView::Content::summary);
    SummaryView* summary = summaryTab->summaryView();
    ASSERT_NE(summary, nullptr);
    // Handles pending events, so that the text is laid out before the chip's place is read.
    QTest::qWait(0);
    saveShot(*detail, "DetailView-summary-with-chip");

    const QRect chip = firstChipRect(*summary->textView());
    ASSERT_FALSE(chip.isEmpty());
    // Sent to the viewport, which receives a text view's mouse events and in whose coordinates the
    // chip was measured.
    QTest::mouseClick(summary->textView()->viewport(), Qt::LeftButton, {}, chip.center());

    EXPECT_EQ(view.tab(), DetailTab::transcript);
    TranscriptTabView* transcriptTab = view.transcriptTab();
    ASSERT_NE(transcriptTab, nullptr);
    TranscriptView* transcript = transcriptTab->transcriptView();
    ASSERT_NE(transcript, nullptr);
    // Makes the list jump to its place instead of gliding there.
    transcript->setReduceMotion(true);
    // 754 s lies in the segment that starts at 750 s: row 150.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcript->highlightedIndex().has_value(); }, 60'000));
    EXPECT_EQ(transcript->highlightedIndex(), 150);
    // The target is used up once the transcript has shown it; otherwise the return to this tab
    // below would seek again.
    EXPECT_FALSE(view.seekTarget().has_value());
    const QRect row = transcript->list()->rowRect(150);
    const int middle = transcript->list()->viewport()->height() / 2;
    // The row has to end within 2 pixels of the middle of the list. Its rectangle is read again at
    // each try because it moves as the list scrolls; `row`, taken before the wait, serves the
    // failure message.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(transcript->list()->rowRect(150).center().y() - middle) <= 2; }, 60'000))
        << row.center().y() << " vs " << middle;
    saveShot(*detail, "DetailView-seek-highlight");

    // Back to the summary and again to the transcript: no second seek.
    view.setTab(DetailTab::summary);
    view.setTab(DetailTab::transcript);
    // Gives a second seek the chance to happen, so that its absence below means something.
    QTest::qWait(0);
    // Fetched again, since changing tabs may have built a new transcript view.
    TranscriptView* again = view.transcriptTab()->transcriptView();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->highlightedIndex().has_value());
    EXPECT_EQ(again->list()->verticalScrollBar()->value(), 0);
}

} // namespace

#include "DetailViewTest.moc"
