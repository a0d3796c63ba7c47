#include "views/summary/SummaryRenderer.h"

#include "views/widgets/ViewPalette.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

using SummaryRenderer::linkifyTimestamps;
using SummaryRenderer::render;
using SummaryRenderer::StyledLine;
using SummaryRenderer::StyledRun;

QString generalFamily() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(); }
QString fixedFamily() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); }
QColor palette(QPalette::ColorRole role) { return QGuiApplication::palette().color(role); }

/// A chip's text: the accent, readable on the chip over the text's base colour.
void expectChipText(const QColor& text)
{
    QColor chip = palette(QPalette::Highlight);
    chip.setAlphaF(0.09f);
    EXPECT_NE(text, palette(QPalette::Text)) << "the accent, not the text colour";
    // The chip colour is translucent, so it is blended over the base first; contrast is measured
    // against what the eye sees. 4.5 is the WCAG AA minimum for normal text.
    EXPECT_GE(ViewPalette::contrast(text, ViewPalette::over(chip, palette(QPalette::Base))), 4.5);
}

TEST(SummaryRendererTest, LinkifiesEveryTimeStampForm)
{
    // The link target is the stamp in seconds: [1:02:03] gives 3600 + 120 + 3 = 3723. Fields are
    // not range-checked, so [5:99] gives 300 + 99 = 399. A backtick on either side is swallowed,
    // even without its partner. The first field takes one or two digits and the later ones exactly
    // two, all of them ASCII.
    struct Case {
        const char* line;
        const char* expected;
    } const cases[] = {
        {"[12:34]", "[12:34](skimwell://seek/754)"},
        {"at [0:45] and `[1:02:03]` too", "at [0:45](skimwell://seek/45) and [1:02:03](skimwell://seek/3723) too"},
        {"[00:07]", "[00:07](skimwell://seek/7)"},
        {"[01:05]", "[01:05](skimwell://seek/65)"},
        {"`[3:00]", "[3:00](skimwell://seek/180)"},
        {"[3:00]`", "[3:00](skimwell://seek/180)"},
        {"[5:99] no range test", "[5:99](skimwell://seek/399) no range test"},
        {"[75:00]", "[75:00](skimwell://seek/4500)"},
        {"[10:00:00]", "[10:00:00](skimwell://seek/36000)"},
        {"[0:01][0:02]", "[0:01](skimwell://seek/1)[0:02](skimwell://seek/2)"},
        // Only look-alikes: left as written.
        {"12:34 and (12:34)", "12:34 and (12:34)"},
        {"[1:2]", "[1:2]"},
        {"[123:45]", "[123:45]"},
        {"[1:02:03:04]", "[1:02:03:04]"},
        {"[1:234]", "[1:234]"},
        {"[:45]", "[:45]"},
        {"[a:bc]", "[a:bc]"},
        {"[１２:３４]", "[１２:３４]"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linkifyTimestamps(QString::fromUtf8(c.line)), QString::fromUtf8(c.expected)) << c.line;
}

struct HeadingCase {
    // Size is the unrounded design size at scale 1; the test rounds it the way the renderer must.
    const char* line;
    const char* text;
    double size;
    QFont::Weight weight;
};

TEST(SummaryRendererTest, HeadingsByLevelWithoutMarkdownOrLinks)
{
    // One marker gives 19 bold, two give 15.5 bold, three or more give 13.5 demi-bold. The space
    // after the markers is optional and outer blanks are dropped. What remains is taken literally,
    // so stamps and asterisks in a heading stay as typed.
    const HeadingCase cases[] = {
        {"## Key points", "Key points", 15.5, QFont::Bold},
        {"   # Title  ", "Title", 19, QFont::Bold},
        {"#### Notes", "Notes", 13.5, QFont::DemiBold},
        {"###Word", "Word", 13.5, QFont::DemiBold},
        {"#Word", "Word", 19, QFont::Bold},
        {"## Ends at [0:45]", "Ends at [0:45]", 15.5, QFont::Bold},
        {"## **not bold markers**", "**not bold markers**", 15.5, QFont::Bold},
    };
    for (const HeadingCase& c : cases) {
        const StyledLine line = render(c.line, 1.0);
        // Stops the test here, because the checks below index the first run.
        ASSERT_EQ(line.runs.size(), 1) << c.line;
        const QTextCharFormat& format = line.runs[0].format;
        EXPECT_EQ(line.runs[0].text, QString(c.text)) << c.line;
        EXPECT_EQ(format.font().pixelSize(), qRound(c.size)) << c.line;
        EXPECT_EQ(format.font().weight(), c.weight) << c.line;
        EXPECT_EQ(format.font().family(), generalFamily()) << c.line;
        EXPECT_FALSE(format.isAnchor()) << c.line;
        EXPECT_EQ(format.foreground().color(), palette(QPalette::Text)) << c.line;
        EXPECT_DOUBLE_EQ(line.lineSpacing, 3.0) << c.line;
    }
    // A marker with no words after it leaves nothing to show: no runs, rather than one empty run.
    EXPECT_TRUE(render("#", 1.0).runs.isEmpty());
    EXPECT_EQ(render("#", 1.0).length(), 0);
}

TEST(SummaryRendererTest, ProseWithTwoChipsAndBodyText)
{
    const StyledLine line = render("Opening at [0:45], recap `[1:02:03]` end", 1.0);
    EXPECT_EQ(line.text(), QString("Opening at 0:45, recap 1:02:03 end"));
    // Text and chips alternate: prose, chip, prose, chip, prose. The brackets and backticks are
    // gone from the text, and an empty entry in hrefs marks a prose run.
    ASSERT_EQ(line.runs.size(), 5);
    const QStringList hrefs{"", "skimwell://seek/45", "", "skimwell://seek/3723", ""};
    for (int i = 0; i < 5; ++i) {
        const QTextCharFormat& format = line.runs[i].format;
        EXPECT_EQ(format.anchorHref(), hrefs[i]) << i;
        if (hrefs[i].isEmpty()) {
            EXPECT_EQ(format.font().family(), generalFamily());
            EXPECT_EQ(format.font().pixelSize(), qRound(13.5));
            EXPECT_EQ(format.foreground().color(), palette(QPalette::Text));
            // Prose must carry no brush at all, or the chip's tint would run on into the words
            // after it.
            EXPECT_EQ(format.background().style(), Qt::NoBrush);
        } else {
            EXPECT_TRUE(format.isAnchor());
            EXPECT_EQ(format.font().family(), fixedFamily());
            // 11.5 rounds to 12, against 14 for the body text around it.
            EXPECT_EQ(format.font().pixelSize(), qRound(11.5));
            EXPECT_EQ(format.font().weight(), QFont::Medium);
            expectChipText(format.foreground().color());
            QColor background = palette(QPalette::Highlight);
            background.setAlphaF(0.09f);
            // QColor equality includes alpha, so the run has to keep the translucent colour and
            // not a blended one.
            EXPECT_EQ(format.background().color(), background);
            EXPECT_EQ(format.underlineStyle(), QTextCharFormat::NoUnderline);
        }
    }
    EXPECT_EQ(line.runs[1].text, QString("0:45"));
    EXPECT_EQ(line.runs[3].text, QString("1:02:03"));
}

TEST(SummaryRendererTest, EmphasisCodeAndWebLinks)
{
    const StyledLine line = render("**bold** *it* `code` [site](https://example.com/x)", 1.0);
    ASSERT_EQ(line.text(), QString("bold it code site"));
    // Finds a run by its exact text, so each word in the line must form a run of its own. A
    // missing one is reported and answered with a default format, which lets the remaining checks
    // still run.
    const auto runWith = [&](const QString& text) {
        for (const StyledRun& run : line.runs) {
            if (run.text == text)
                return run.format;
        }
        ADD_FAILURE() << text.toStdString();
        return QTextCharFormat();
    };
    EXPECT_TRUE(runWith("bold").font().bold());
    EXPECT_FALSE(runWith("bold").font().italic());
    EXPECT_TRUE(runWith("it").font().italic());
    EXPECT_FALSE(runWith("it").font().bold());
    EXPECT_EQ(runWith("code").font().family(), fixedFamily());
    // Inline code shares the chip's font family but keeps normal weight and body size, which tells
    // the two apart.
    EXPECT_EQ(runWith("code").font().weight(), QFont::Normal);
    EXPECT_EQ(runWith("code").font().pixelSize(), qRound(13.5));

    const QTextCharFormat site = runWith("site");
    EXPECT_TRUE(site.isAnchor());
    EXPECT_EQ(site.anchorHref(), QString("https://example.com/x"));
    EXPECT_EQ(site.foreground().color(), palette(QPalette::Link));
    EXPECT_EQ(site.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(site.font().family(), generalFamily());
}

// The chip look follows from the link's target, not from its label: "jump" is no time stamp.
TEST(SummaryRendererTest, ALinkWithTheSeekSchemeWrittenByTheModelIsAChip)
{
    const StyledLine line = render("[jump](skimwell://seek/99)", 1.0);
    ASSERT_EQ(line.runs.size(), 1);
    EXPECT_EQ(line.runs[0].format.font().family(), fixedFamily());
    expectChipText(line.runs[0].format.foreground().color());
}

TEST(SummaryRendererTest, BlockSyntaxBlankLinesAndMalformedStampsStayText)
{
    // Leading blanks survive here, unlike in headings, and list markers are plain characters. The
    // text must come back exactly as it went in.
    const char* lines[] = {"- a list item", "1. numbered", "    four spaces", "   ", "", "at 12:34 and [1:2]"};
    for (const char* text : lines) {
        const StyledLine line = render(text, 1.0);
        EXPECT_EQ(line.text(), QString(text)) << text;
        for (const StyledRun& run : line.runs) {
            EXPECT_FALSE(run.format.isAnchor()) << text;
            EXPECT_EQ(run.format.font().pixelSize(), qRound(13.5)) << text;
        }
    }
    EXPECT_TRUE(render("", 1.0).runs.isEmpty());
}

TEST(SummaryRendererTest, EverySizeFollowsTheScale)
{
    // The scale is applied before rounding: 13.5 × 2 = 27, whereas rounding first would give 14 ×
    // 2 = 28. The same holds for 15.5, which becomes 31, and for the chip's 11.5, which becomes
    // 23.
    EXPECT_EQ(render("body", 2.0).runs[0].format.font().pixelSize(), 27);
    EXPECT_EQ(render("# h1", 2.0).runs[0].format.font().pixelSize(), 38);
    EXPECT_EQ(render("## h2", 2.0).runs[0].format.font().pixelSize(), 31);
    EXPECT_EQ(render("### h3", 2.0).runs[0].format.font().pixelSize(), 27);
    EXPECT_EQ(render("[1:00]", 2.0).runs[0].format.font().pixelSize(), 23);
    EXPECT_EQ(render("*em*", 2.0).runs[0].format.font().pixelSize(), 27);
    EXPECT_DOUBLE_EQ(render("body", 2.0).lineSpacing, 6);
    EXPECT_DOUBLE_EQ(render("# h1", 2.0).lineSpacing, 6);
    // 13.5 × 0.85 = 11.475, so 11 pixels.
    EXPECT_EQ(render("body", 0.85).runs[0].format.font().pixelSize(), qRound(13.5 * 0.85));
}

} // namespace
