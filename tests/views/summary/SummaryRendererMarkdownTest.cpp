/*
 * Checks the inline Markdown parser, which turns one line into a list of runs that carry text,
 * style flags and an optional link. Small builders write the expected runs, and both sides are
 * turned into text by describe() before they are compared. The first test covers inline constructs
 * and how unmatched marks are treated; the second shows that block syntax passes through as plain
 * text.
 */
#include "views/summary/SummaryRendererMarkdown.h"

#include <gtest/gtest.h>

namespace {

using SummaryRendererMarkdown::parse;
using MarkdownRun = SummaryRendererMarkdown::Run;

// This and the builders below fill a run by position: text, emphasis, strong, code, link.
// Reordering the fields of the run would silently change what they mean.
MarkdownRun plain(const QString& text) { return MarkdownRun{text}; }
MarkdownRun em(const QString& text) { return MarkdownRun{text, true}; }
MarkdownRun strong(const QString& text) { return MarkdownRun{text, false, true}; }
MarkdownRun both(const QString& text) { return MarkdownRun{text, true, true}; }
MarkdownRun code(const QString& text) { return MarkdownRun{text, false, false, true}; }
MarkdownRun link(const QString& text, const QString& to) { return MarkdownRun{text, false, false, false, to}; }

// Spells out the runs so that a failed comparison can be read: strong("b") becomes "{b strong}".
// Braces keep run borders visible, so "ab" in one run differs from "a" and "b" in two.
std::string describe(const QList<MarkdownRun>& runs)
{
    std::string out;
    for (const MarkdownRun& run : runs) {
        out += "{" + run.text.toStdString() + (run.emphasis ? " em" : "") + (run.strong ? " strong" : "")
            + (run.code ? " code" : "") + (run.link ? " ->" + run.link->toStdString() : "") + "}";
    }
    return out;
}

struct Case {
    const char* line;
    QList<MarkdownRun> expected;
};

TEST(SummaryRendererMarkdownTest, InlineConstructs)
{
    // Marks that cannot pair stay in the text: the stars in "2 * 3 * 4" have blanks on both sides,
    // and the underscores in snake_case_name are inside a word. Code drops one blank at each end,
    // which allows a backtick inside. A link within link brackets wins, and the outer brackets
    // become text. An image leaves its alt text, a link title is dropped, and an unknown entity is
    // kept as written.
    const Case cases[] = {
        {"", {}},
        {"plain words", {plain("plain words")}},
        {"a *b* c", {plain("a "), em("b"), plain(" c")}},
        {"a _b_ c", {plain("a "), em("b"), plain(" c")}},
        {"a **b** c", {plain("a "), strong("b"), plain(" c")}},
        {"a __b__ c", {plain("a "), strong("b"), plain(" c")}},
        {"***both***", {both("both")}},
        {"**bold *and em* inside**", {strong("bold "), both("and em"), strong(" inside")}},
        {"*em **strong** em*", {em("em "), both("strong"), em(" em")}},
        {"`code` here", {code("code"), plain(" here")}},
        {"`` a ` b ``", {code("a ` b")}},
        {"`*not em*`", {code("*not em*")}},
        {"unclosed `tick", {plain("unclosed `tick")}},
        {"[site](https://example.com/a?b=1)", {link("site", "https://example.com/a?b=1")}},
        {"see [**bold** link](https://e.example) now",
         {plain("see "), MarkdownRun{"bold", false, true, false, "https://e.example"}, link(" link", "https://e.example"),
          plain(" now")}},
        {"[t](<https://e.example/a b>)", {link("t", "https://e.example/a b")}},
        {"[t](https://e.example \"Title\")", {link("t", "https://e.example")}},
        {"[t](https://e.example/(x))", {link("t", "https://e.example/(x)")}},
        {"<https://e.example/x>", {link("https://e.example/x", "https://e.example/x")}},
        {"<me@e.example>", {link("me@e.example", "mailto:me@e.example")}},
        {"[no link] here", {plain("[no link] here")}},
        {"[a [b](https://in.example)](https://out.example)",
         {plain("[a "), link("b", "https://in.example"), plain("](https://out.example)")}},
        {"![alt text](https://e.example/i.png)", {plain("alt text")}},
        {"snake_case_name stays", {plain("snake_case_name stays")}},
        {"2 * 3 * 4", {plain("2 * 3 * 4")}},
        {"\\*escaped\\*", {plain("*escaped*")}},
        {"back\\slash", {plain("back\\slash")}},
        {"a &amp; b &#65; &#x42; &bogus;", {plain("a & b A B &bogus;")}},
        {"<b>html</b>", {plain("<b>html</b>")}},
        {"**unbalanced", {plain("**unbalanced")}},
        // The nearest opener wins; what is left of the other run stays literal.
        {"*a **b*", {plain("*a *"), em("b")}},
        {"**a*", {plain("*"), em("a")}},
    };
    // The source line is added to the message, because all cases share this one check.
    for (const Case& c : cases)
        EXPECT_EQ(describe(parse(c.line)), describe(c.expected)) << c.line;
}

TEST(SummaryRendererMarkdownTest, BlockSyntaxAndWhiteSpaceStayLiteral)
{
    // The parser sees a single line and leaves its structure alone. Each line must come back as
    // one plain run with its leading, double and trailing blanks unchanged.
    const char* lines[] = {"- list item", "1. numbered", "> quoted", "    indented code", "  two  spaces  ",
                           "---", "| a | b |"};
    for (const char* line : lines)
        EXPECT_EQ(describe(parse(line)), describe({plain(line)})) << line;
}

} // namespace
