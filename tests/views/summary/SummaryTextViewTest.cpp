/*
 * Drives a text view that is handed the whole summary again each time it grows. Lines ended by a
 * break are committed and stay in the document, while the unfinished last line is replaced on each
 * update; a text that no longer starts with the committed part, or a new scale, rebuilds the
 * document from position 0. The tests attach an edit log after the starting text is in place, so
 * that it records just the update under test. Others cover scrolling, the cache of rendered lines,
 * and which links seek, open outside or are ignored.
 */
#include "views/summary/SummaryTextView.h"

#include <QDesktopServices>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

#include "support/Screenshot.h"

namespace {

// Records the edits the document receives.
struct EditLog {
    // The lambda holds this log's address, so the log must not be copied or moved while the
    // document can still change. The document is the context object, which ends the connection
    // with the document.
    explicit EditLog(QTextDocument* document)
    {
        QObject::connect(document, &QTextDocument::contentsChange, document,
                         [this](int position, int removed, int added) { edits.push_back({position, removed, added}); });
    }
    struct Edit {
        // Counted in document characters, as contentsChange reports them.
        int position, removed, added;
    };
    std::vector<Edit> edits;
};

// The length a line takes up in the document, without its markup: "## Points" counts 6. Positions
// in the edit log are on the same scale.
qsizetype renderedLength(const QString& line, double scale = 1.0)
{
    return SummaryRenderer::render(line, scale).length();
}

TEST(SummaryTextViewTest, AnEmptyFirstTextRendersNothing)
{
    SummaryTextView view(1.0);
    EditLog log(view.document());
    view.setSummary("", 1.0);
    // Not even an edit that changes nothing is allowed.
    EXPECT_TRUE(log.edits.empty());
    EXPECT_TRUE(view.document()->isEmpty());
}

TEST(SummaryTextViewTest, AGrowingTextReplacesOnlyItsTail)
{
    SummaryTextView view(1.0);
    view.resize(500, 400);

    // Without a line break the whole text is unfinished, so nothing is committed yet.
    view.setSummary("Intro", 1.0);
    EXPECT_EQ(view.document()->toPlainText(), QString("Intro"));
    EXPECT_EQ(view.committedText(), QString());
    EXPECT_EQ(view.committedLength(), 0);

    view.setSummary("Intro text\n## Po", 1.0);
    EXPECT_EQ(view.document()->toPlainText(), QString("Intro text\nPo"));
    EXPECT_EQ(view.committedText(), QString("Intro text\n"));
    // "Intro text" is 10 characters and its paragraph break one more, so 11 are committed. "## Po"
    // stays open because its line may still grow.
    EXPECT_EQ(view.committedLength(), renderedLength("Intro text") + 1);
    const qsizetype committedBefore = view.committedLength();

    EditLog log(view.document());
    view.setSummary("Intro text\n## Points\n- a", 1.0);
    EXPECT_EQ(view.document()->toPlainText(), QString("Intro text\nPoints\n- a"));
    // Without this the loop below would pass on an empty log.
    ASSERT_FALSE(log.edits.empty());
    // An edit before position 11 would mean that a finished line was laid out again.
    for (const auto& edit : log.edits)
        EXPECT_GE(edit.position, committedBefore);
    EXPECT_EQ(view.committedText(), QString("Intro text\n## Points\n"));
    // 11 + 6 for "Points" + 1 for the break = 18.
    EXPECT_EQ(view.committedLength(), committedBefore + renderedLength("## Points") + 1);

    // The heading's paragraph carries the heading font.
    const QTextBlock heading = view.document()->findBlockByNumber(1);
    // The level-two size of 15.5, rounded.
    EXPECT_EQ(heading.begin().fragment().charFormat().font().pixelSize(), 16);
}

TEST(SummaryTextViewTest, ATextEndingInALineBreakCommitsEverything)
{
    SummaryTextView view(1.0);
    view.setSummary("One\nTwo\n", 1.0);
    EXPECT_EQ(view.committedText(), QString("One\nTwo\n"));
    EXPECT_EQ(view.document()->toPlainText(), QString("One\nTwo\n"));
    // The final break opens a third, empty paragraph, where the next unfinished line will go.
    EXPECT_EQ(view.document()->blockCount(), 3);
    // 3 + 1 + 3 + 1.
    EXPECT_EQ(view.committedLength(), 8);
}

TEST(SummaryTextViewTest, TheSameTextTwiceChangesNothing)
{
    SummaryTextView view(1.0);
    // The last line is left open and holds a chip, so the unfinished part too must be recognised
    // as unchanged.
    view.setSummary("Line one\nLine [1:00]", 1.0);
    EditLog log(view.document());
    view.setSummary("Line one\nLine [1:00]", 1.0);
    EXPECT_TRUE(log.edits.empty());
}

TEST(SummaryTextViewTest, AnUnfinishedLineThatShrinksStaysIncremental)
{
    SummaryTextView view(1.0);
    view.setSummary("Kept\nlong tail", 1.0);
    view.verticalScrollBar()->setValue(0);
    EditLog log(view.document());
    // The committed "Kept" and its break still start the text, so a shorter last line is no reason
    // to rebuild. Those take 5 characters, the lowest position an edit may have.
    view.setSummary("Kept\nlo", 1.0);
    EXPECT_EQ(view.document()->toPlainText(), QString("Kept\nlo"));
    for (const auto& edit : log.edits)
        EXPECT_GE(edit.position, 5);
}

QString longSummary(int lines, const QString& prefix = "Line")
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QString("%1 %2 with some words at [%3:00]\n").arg(prefix).arg(i).arg(i % 60);
    return text;
}

TEST(SummaryTextViewTest, ARewrittenTextIsRebuiltAndShownFromTheTop)
{
    SummaryTextView view(1.0);
    view.resize(400, 300);
    view.show();
    const QString streamed = longSummary(80);
    view.setSummary(streamed, 1.0);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    // Starting from 0 would make the later check for a return to the top meaningless.
    ASSERT_GT(view.verticalScrollBar()->value(), 0);

    EditLog log(view.document());
    // A heading put in front means the new text no longer begins with the committed one.
    const QString rewritten = "# Final\n" + streamed;
    view.setSummary(rewritten, 1.0);
    ASSERT_FALSE(log.edits.empty());
    EXPECT_EQ(log.edits.front().position, 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.committedText(), rewritten);
    EXPECT_TRUE(view.document()->toPlainText().startsWith("Final\nLine 0"));

    // A text shorter than the committed lines is a rewrite too.
    view.setSummary("Line 0", 1.0);
    EXPECT_EQ(view.document()->toPlainText(), QString("Line 0"));
    EXPECT_EQ(view.committedLength(), 0);
}

TEST(SummaryTextViewTest, StreamingNeverMovesTheReader)
{
    SummaryTextView view(1.0);
    view.resize(400, 300);
    QString text = longSummary(60);
    // The text is set before the view is shown, so the first layout happens with the content
    // already there.
    view.setSummary(text, 1.0);
    view.show();
    // Shown at the top, not where the last line was added.
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);

    view.verticalScrollBar()->setValue(200);
    // Each round takes both paths: first an unfinished line is added, then that line is completed
    // and committed. Neither may move the reader's position.
    for (int i = 0; i < 5; ++i) {
        text += QString("More %1 and a partial").arg(i);
        view.setSummary(text, 1.0);
        text += " line\n";
        view.setSummary(text, 1.0);
        EXPECT_EQ(view.verticalScrollBar()->value(), 200) << i;
    }
    // The updates must not leave a selection behind in the reader's own cursor.
    EXPECT_FALSE(view.textCursor().hasSelection());
}

TEST(SummaryTextViewTest, AScaleChangeReRendersEverythingAndScrollsInProportion)
{
    SummaryTextView view(1.0);
    view.resize(400, 300);
    view.show();
    const QString text = longSummary(120);
    view.setSummary(text, 1.0);
    view.verticalScrollBar()->setValue(400);
    // A scroll bar clamps to its range, so this confirms the text is long enough for the
    // arithmetic below.
    ASSERT_EQ(view.verticalScrollBar()->value(), 400);

    EditLog log(view.document());
    view.setSummary(text, 1.15);
    ASSERT_FALSE(log.edits.empty());
    // The text is unchanged; the scale alone forces a rebuild from the start.
    EXPECT_EQ(log.edits.front().position, 0);
    EXPECT_DOUBLE_EQ(view.scale(), 1.15);
    // 400 × 1.15 = 460, which keeps the same part of the text in view.
    EXPECT_EQ(view.verticalScrollBar()->value(), 460);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    ASSERT_FALSE(view.cache().isEmpty());
    // No line rendered at the old scale may survive in the cache. Body text is now 15.525, so 16
    // pixels, and chips 13.225, so 13; the old sizes were 14 and 12.
    for (const auto& line : view.cache()) {
        for (const auto& run : line.runs)
            EXPECT_TRUE(run.format.font().pixelSize() == qRound(13.5 * 1.15)
                        || run.format.font().pixelSize() == qRound(11.5 * 1.15));
    }
    const QTextBlock first = view.document()->firstBlock();
    EXPECT_EQ(first.begin().fragment().charFormat().font().pixelSize(), qRound(13.5 * 1.15));
    // The spacing is scaled without rounding, to 3.45.
    EXPECT_DOUBLE_EQ(first.blockFormat().lineHeight(), 3 * 1.15);
}

TEST(SummaryTextViewTest, RepeatedLinesAreRenderedOnce)
{
    SummaryTextView view(1.0);
    view.setSummary("a\n\nb\n\nc\n\n", 1.0);
    // Six finished lines give four entries, because the three blank ones share a single rendering.
    EXPECT_EQ(view.cache().size(), 4); // "a", "", "b", "c"
}

TEST(SummaryTextViewTest, SeekLinksReportTheirSeconds)
{
    // No value means the link must be refused: handleLink returns false and no signal is sent. The
    // seconds come from the last part of the path, which must be a plain number; an encoded space
    // before or after the digits spoils it.
    struct Case {
        const char* link;
        std::optional<double> seconds;
    } const cases[] = {
        {"skimwell://seek/754", 754},
        {"skimwell://seek/12.5", 12.5},
        {"skimwell://seek/a/b/30", 30},
        {"skimwell://seek/", std::nullopt},
        {"skimwell://seek", std::nullopt},
        {"skimwell://seek/abc", std::nullopt},
        {"skimwell://seek/%2030", std::nullopt},
        {"skimwell://seek/30%20", std::nullopt},
        {"skimwell://other/5", std::nullopt},
        {"https://example.com/seek/5", std::nullopt},
        {"file:///seek/5", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh view and spy for each link keep the counts apart.
        SummaryTextView view(1.0);
        QSignalSpy seeks(&view, &SummaryTextView::seekRequested);
        EXPECT_EQ(view.handleLink(QUrl(c.link)), c.seconds.has_value()) << c.link;
        ASSERT_EQ(seeks.size(), c.seconds ? 1 : 0) << c.link;
        if (c.seconds) {
            EXPECT_DOUBLE_EQ(seeks[0][0].toDouble(), *c.seconds) << c.link;
        }
    }
}

// Collects the URLs QDesktopServices would open, per scheme.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler calls this by name, so it has to stay a slot of a Q_OBJECT class; the moc
    // include at the end of the file supplies the code for it.
    void open(const QUrl& url) { opened.append(url); }
};

TEST(SummaryTextViewTest, OnlyWebLinksOpenOutsideTheView)
{
    EXPECT_TRUE(SummaryTextView::isWebLink(QUrl("https://example.com/a")));
    EXPECT_TRUE(SummaryTextView::isWebLink(QUrl("http://example.com")));
    EXPECT_FALSE(SummaryTextView::isWebLink(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(SummaryTextView::isWebLink(QUrl("smb://host/share")));
    EXPECT_FALSE(SummaryTextView::isWebLink(QUrl("javascript:alert(1)")));
    EXPECT_FALSE(SummaryTextView::isWebLink(QUrl("x-app://do/something")));
    // A web scheme alone is not enough; there must be a host.
    EXPECT_FALSE(SummaryTextView::isWebLink(QUrl("https:")));
    EXPECT_FALSE(SummaryTextView::isWebLink(QUrl("relative/page.html")));

    UrlRecorder recorder;
    // Schemes that must not open are registered as well, so that a wrong call lands in the
    // recorder and not on the desktop.
    const QStringList schemes{"https", "http", "x-app", "smb", "mailto"};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    SummaryTextView view(1.0);
    QSignalSpy seeks(&view, &SummaryTextView::seekRequested);
    for (const char* link : {"https://example.com/a", "x-app://do/it", "smb://host/share", "mailto:a@b.example",
                             "skimwell://seek/5", "http://example.com/b"})
        emit view.anchorClicked(QUrl(link));
    // Handlers are global to the process while the recorder is local, so they are removed before
    // the test ends.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl("https://example.com/a"), QUrl("http://example.com/b")}));
    // The seek link became a signal and was not handed to the desktop.
    EXPECT_EQ(seeks.size(), 1);
}

} // namespace


namespace {

/// Where the scroll bar draws its thumb: 0 at the top of its groove, 1 at the bottom.
double thumbPosition(QScrollBar& bar)
{
    // Describes the bar to its style by hand, since QScrollBar's own initStyleOption is protected.
    // The style then gives the rectangles it would draw.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    // The thumb can move by the groove's length less its own: with a groove of 280 and a thumb of
    // 80, a top 100 below the groove's gives 0.5. Without room to move the answer is 0. Heights
    // are used, so the bar must be vertical.
    const int travel = groove.height() - thumb.height();
    return travel > 0 ? double(thumb.top() - groove.top()) / travel : 0.0;
}

TEST(SummaryTextViewTest, TheScrollBarsThumbFollowsTheText)
{
    SummaryTextView view(1.0);
    view.resize(400, 300);
    view.show();
    QString text;
    // Feeds the text line by line, as streaming does, so the scroll range grows in many small
    // steps.
    for (const QString& line : longSummary(80).split('\n')) {
        text += line + "\n";
        view.setSummary(text, 1.0);
    }
    // Lets pending layout and range updates arrive before the bar is read.
    QCoreApplication::processEvents();
    QScrollBar& bar = *view.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_LT(thumbPosition(bar), 0.05) << "at the top of the text the thumb is at the top";
    saveScreenshot(view, "SummaryTextView-long-top");

    bar.setValue(bar.maximum());
    EXPECT_GT(thumbPosition(bar), 0.95) << "at the end of the text the thumb is at the bottom";
    // Holds a paragraph number, not a coordinate: the paragraph found 30 pixels above the
    // viewport's lower edge.
    const int bottomY = view.cursorForPosition(QPoint(30, view.viewport()->height() - 30)).blockNumber();
    EXPECT_GT(bottomY, 70) << "the end of the text is shown";
}

} // namespace

#include "SummaryTextViewTest.moc"
