// Release notes made flat: blocks, links, entities, what is dropped and the
// length they are cut at.
#include "platform/net/ReleaseNotesText.h"
#include "support/TestCaseName.h"

#include <gtest/gtest.h>

namespace {

// `html` goes in as a release feed might send it, and `flat` is the exact string that must come
// out, tags and escaping included.
struct NotesCase {
    const char* name;
    QString html;
    QString flat;
};

class ReleaseNotesFlattening : public ::testing::TestWithParam<NotesCase>
{
};

// The comparison is of whole strings, so a stray space, an extra empty paragraph or an entity
// escaped twice fails the case as surely as lost text does.
TEST_P(ReleaseNotesFlattening, KeepsTextBlocksAndWebLinks)
{
    EXPECT_EQ(ReleaseNotesText::flattened(GetParam().html), GetParam().flat);
}

// Whitespace collapses as in a browser: the newline and three spaces in "Menus for\n   every
// command" become one space. An unknown entity stays as text with its ampersand escaped, so
// "&bogus;" gives "&amp;bogus;". The deep case opens 10,000 elements before its one word. The
// names contain spaces, which googletest refuses in parameter names, hence testCaseName.
INSTANTIATE_TEST_SUITE_P(
    Notes, ReleaseNotesFlattening,
    ::testing::Values(
        NotesCase{"plain text", "Faster summaries", "<p>Faster summaries</p>"},
        NotesCase{"heading and list",
                  "<h2>What's new</h2><ul><li>Menus for\n   every command</li><li>Updates</li></ul>",
                  QString::fromUtf8("<p><b>What's new</b></p><p>\u2022 Menus for every command</p><p>\u2022 Updates</p>")},
        NotesCase{"web link kept", "<p>See <a href=\"https://skimwell.example/notes?a=1&amp;b=2\">the notes</a>.</p>",
                  "<p>See <a href=\"https://skimwell.example/notes?a=1&amp;b=2\">the notes</a>.</p>"},
        NotesCase{"other links dropped", "<a href='file:///etc/passwd'>x</a><a href=javascript:alert(1)>y</a>",
                  "<p>xy</p>"},
        NotesCase{"entities decoded and escaped again", "1 &lt; 2 &amp;&amp; &#x263A; &#9731; &bogus; &",
                  QString::fromUtf8("<p>1 &lt; 2 &amp;&amp; \u263A \u2603 &amp;bogus; &amp;</p>")},
        NotesCase{"scripts styles and comments dropped",
                  "<style>p{}</style><script>alert('<p>')</script><!-- <p>hidden</p> -->shown", "<p>shown</p>"},
        NotesCase{"images and tables give only their text", "<table><tr><td>a</td><td>b</td></tr></table><img src=x>c",
                  "<p>ab</p><p>c</p>"},
        NotesCase{"nesting of any depth is flat",
                  QString("<div><blockquote>").repeated(5000) + "deep" + QString("</blockquote></div>").repeated(5000),
                  "<p>deep</p>"},
        NotesCase{"empty", "", ""}, NotesCase{"only tags", "<div><p></p><br></div>", ""}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(ReleaseNotesFlatteningLength, LongNotesAreCut)
{
    // The limit counts characters of text, not markup: the paragraph tags and the ellipsis come on
    // top of maximumCharacters, and the paragraph is still closed after the cut.
    const QString flat = ReleaseNotesText::flattened("<p>" + QString(ReleaseNotesText::maximumCharacters * 5, 'x') + "</p>");
    EXPECT_EQ(flat, "<p>" + QString(ReleaseNotesText::maximumCharacters, 'x') + QString::fromUtf8("\u2026</p>"));
}

TEST(ReleaseNotesFlatteningLength, EmptyLinksAddNothing)
{
    // A link without text must vanish together with its tags; otherwise 10,000 empty anchors would
    // stand before the one word that is shown.
    EXPECT_EQ(ReleaseNotesText::flattened(QString("<a href=\"https://a.example/\"></a>").repeated(10'000) + "end"),
              "<p>end</p>");
}

} // namespace
