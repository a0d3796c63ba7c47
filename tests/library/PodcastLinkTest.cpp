/*
 * Checks how pasted text is read as a podcast link: when it gives a show id and an episode id,
 * when it names only a show, and which country a page path carries. Table rows leave the host
 * open, and link() fills in the configured one. The same text then goes to both parse and
 * isShowLink, so a link with an episode must not also count as a show link.
 */
#include "library/PodcastLink.h"

#include "BuildSettings.h"

#include <gtest/gtest.h>

namespace {

// Cases name the catalogue's web host as {host}.
QString link(QString text)
{
    // Both replacements match case, so the first leaves {HOST} alone. The second puts the host in
    // capitals, for the row that expects it to be recognised regardless of case.
    return text.replace("{host}", QString::fromUtf8(BuildSettings::podcastHost))
        .replace("{HOST}", QString::fromUtf8(BuildSettings::podcastHost).toUpper());
}

struct Episode {
    const char* text;
    const char* show;
    const char* episode;
};

class PodcastLinkAccepts : public ::testing::TestWithParam<Episode>
{
};

TEST_P(PodcastLinkAccepts, GivesThePastedPageAndBothIds)
{
    const QString text = link(QString::fromUtf8(GetParam().text));
    const auto parsed = PodcastLink::parse(text);
    ASSERT_TRUE(parsed) << GetParam().text;
    EXPECT_EQ(parsed->showID, QString::fromUtf8(GetParam().show));
    EXPECT_EQ(parsed->episodeID, QString::fromUtf8(GetParam().episode));
    // Only outer white space is dropped. Scheme, query and fragment stay, so the itms-podcasts row
    // keeps its scheme and its #top.
    EXPECT_EQ(parsed->pageURL, QUrl(text.trimmed()));
    EXPECT_FALSE(PodcastLink::isShowLink(text));
}

// The first i wins, so i=2&i=3 gives 2, and a slash after the show id is ignored. Arabic digits
// are accepted and come back as written, not turned into 0 to 9.
INSTANTIATE_TEST_SUITE_P(
    Links, PodcastLinkAccepts,
    ::testing::Values(Episode{"https://{host}/us/podcast/some-show/id123?i=456", "123", "456"},
                      Episode{" \t https://{host}/us/podcast/some-show/id123?i=456 \n", "123", "456"},
                      Episode{"https://{HOST}/us/podcast/some-show/id123?i=456", "123", "456"},
                      Episode{"http://{host}/gb/podcast/x/id1?foo=bar&i=2&i=3", "1", "2"},
                      Episode{"itms-podcasts://{host}/podcast/x/id1?i=2#top", "1", "2"},
                      Episode{"https://{host}/us/podcast/x/id123/?i=456", "123", "456"},
                      Episode{"https://{host}/eg/podcast/x/id١٢٣?i=٤٥٦", "١٢٣", "٤٥٦"}));

struct Refused {
    const char* text;
    bool showLink;
};

class PodcastLinkRefuses : public ::testing::TestWithParam<Refused>
{
};

TEST_P(PodcastLinkRefuses, GivesNoEpisodeAndTellsShowLinks)
{
    const QString text = link(QString::fromUtf8(GetParam().text));
    EXPECT_FALSE(PodcastLink::parse(text)) << GetParam().text;
    EXPECT_EQ(PodcastLink::isShowLink(text), GetParam().showLink) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Links, PodcastLinkRefuses,
    ::testing::Values(
        // show links: a show id but no usable "i"
        Refused{"https://{host}/us/podcast/some-show/id123", true},
        Refused{"https://{host}/us/podcast/some-show/id123?i=", true},
        Refused{"https://{host}/us/podcast/some-show/id123?i", true},
        Refused{"https://{host}/us/podcast/some-show/id123?i=45a", true},
        Refused{"https://{host}/us/podcast/some-show/id123?I=456", true},
        Refused{"https://{host}/us/podcast/some-show/id123?i=x&i=7", true},
        // no show id in the last path component
        Refused{"https://{host}/us/podcast/some-show/id?i=456", false},
        Refused{"https://{host}/us/podcast/some-show/ID123?i=456", false},
        Refused{"https://{host}/us/podcast/some-show/id12x?i=456", false},
        Refused{"https://{host}/us/podcast/id123/episode?i=456", false},
        Refused{"https://{host}?i=456", false},
        Refused{"https://{host}/", false},
        // other hosts, or no host at all
        Refused{"https://www.{host}/us/podcast/some-show/id123?i=456", false},
        Refused{"https://{host}.example.test/us/podcast/some-show/id123?i=456", false},
        Refused{"https://example.test/us/podcast/some-show/id123?i=456", false},
        Refused{"{host}/us/podcast/some-show/id123?i=456", false},
        Refused{"", false}));

TEST(PodcastLink, KeepsSpacesInsideTheLink)
{
    const auto page = PodcastLink::pageURL(link("  https://{host}/us/podcast/some show/id123?i=456  "));
    ASSERT_TRUE(page);
    // path() decodes percent escapes by default, so the inner space compares as a plain space
    // however the URL holds it.
    EXPECT_EQ(page->path(), "/us/podcast/some show/id123");
}

struct Storefront {
    const char* path;
    std::optional<QString> country;
};

class PodcastStorefront : public ::testing::TestWithParam<Storefront>
{
};

TEST_P(PodcastStorefront, IsTheTwoLetterFirstSegmentInLowerCase)
{
    // The path is appended after the host is filled in, so the empty path leaves a URL with only a
    // host.
    const QUrl url(link("https://{host}") + QString::fromUtf8(GetParam().path));
    EXPECT_EQ(PodcastLink::storefront(url), GetParam().country) << GetParam().path;
}

// Length and letters both count: usa is too long and u1 holds a digit, while de needs nothing
// after it.
INSTANTIATE_TEST_SUITE_P(Paths, PodcastStorefront,
                         ::testing::Values(Storefront{"/us/podcast/some-show/id123", "us"},
                                           Storefront{"/GB/podcast/some-show/id123", "gb"},
                                           Storefront{"/de", "de"},
                                           Storefront{"/podcast/some-show/id123", std::nullopt},
                                           Storefront{"/usa/podcast/some-show/id123", std::nullopt},
                                           Storefront{"/u1/podcast/some-show/id123", std::nullopt},
                                           Storefront{"/", std::nullopt}, Storefront{"", std::nullopt}));

} // namespace
