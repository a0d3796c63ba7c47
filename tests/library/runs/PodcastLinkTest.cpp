#include "library/runs/PodcastLink.h"

#include "BuildSettings.h"

#include <gtest/gtest.h>

namespace {

// Cases name the catalogue's web host as {host}.
QString link(QString text)
{
    return text.replace("{host}", QString::fromUtf8(BuildSettings::podcastHost))
        .replace("{HOST}", QString::fromUtf8(BuildSettings::podcastHost).toUpper());
}

struct Episode {
    const char* name;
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
    EXPECT_EQ(parsed->pageURL, QUrl(text.trimmed()));
    EXPECT_FALSE(PodcastLink::isShowLink(text));
}

INSTANTIATE_TEST_SUITE_P(
    Links, PodcastLinkAccepts,
    ::testing::Values(Episode{"EpisodePage", "https://{host}/us/podcast/some-show/id123?i=456", "123", "456"},
                      Episode{"SurroundingWhitespace", " \t https://{host}/us/podcast/some-show/id123?i=456 \n", "123", "456"},
                      Episode{"UpperCaseHost", "https://{HOST}/us/podcast/some-show/id123?i=456", "123", "456"},
                      Episode{"FirstIAmongOtherParameters", "http://{host}/gb/podcast/x/id1?foo=bar&i=2&i=3", "1", "2"},
                      Episode{"PodcastsSchemeWithFragment", "itms-podcasts://{host}/podcast/x/id1?i=2#top", "1", "2"},
                      Episode{"TrailingSlash", "https://{host}/us/podcast/x/id123/?i=456", "123", "456"},
                      Episode{"ArabicIndicDigits", "https://{host}/eg/podcast/x/id١٢٣?i=٤٥٦", "١٢٣", "٤٥٦"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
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
        Refused{"ShowLink", "https://{host}/us/podcast/some-show/id123", true},
        Refused{"EmptyI", "https://{host}/us/podcast/some-show/id123?i=", true},
        Refused{"IWithoutValue", "https://{host}/us/podcast/some-show/id123?i", true},
        Refused{"LetterInEpisodeId", "https://{host}/us/podcast/some-show/id123?i=45a", true},
        Refused{"UpperCaseI", "https://{host}/us/podcast/some-show/id123?I=456", true},
        Refused{"FirstIInvalid", "https://{host}/us/podcast/some-show/id123?i=x&i=7", true},
        // no show id in the last path component
        Refused{"IdWithoutDigits", "https://{host}/us/podcast/some-show/id?i=456", false},
        Refused{"UpperCaseIdPrefix", "https://{host}/us/podcast/some-show/ID123?i=456", false},
        Refused{"LetterInShowId", "https://{host}/us/podcast/some-show/id12x?i=456", false},
        Refused{"IdNotLastSegment", "https://{host}/us/podcast/id123/episode?i=456", false},
        Refused{"NoPath", "https://{host}?i=456", false},
        Refused{"RootPath", "https://{host}/", false},
        // other hosts, or no host at all
        Refused{"WwwHost", "https://www.{host}/us/podcast/some-show/id123?i=456", false},
        Refused{"LookalikeHost", "https://{host}.example.test/us/podcast/some-show/id123?i=456", false},
        Refused{"OtherHost", "https://example.test/us/podcast/some-show/id123?i=456", false},
        Refused{"WithoutScheme", "{host}/us/podcast/some-show/id123?i=456", false},
        Refused{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PodcastLink, KeepsSpacesInsideTheLink)
{
    const auto page = PodcastLink::pageURL(link("  https://{host}/us/podcast/some show/id123?i=456  "));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->path(), "/us/podcast/some show/id123");
}

struct Storefront {
    const char* name;
    const char* path;
    std::optional<QString> country;
};

class PodcastStorefront : public ::testing::TestWithParam<Storefront>
{
};

TEST_P(PodcastStorefront, IsTheTwoLetterFirstSegmentInLowerCase)
{
    const QUrl url(link("https://{host}") + QString::fromUtf8(GetParam().path));
    EXPECT_EQ(PodcastLink::storefront(url), GetParam().country) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, PodcastStorefront,
                         ::testing::Values(Storefront{"UsStore", "/us/podcast/some-show/id123", "us"},
                                           Storefront{"UpperCaseStore", "/GB/podcast/some-show/id123", "gb"},
                                           Storefront{"StoreOnly", "/de", "de"},
                                           Storefront{"NoStore", "/podcast/some-show/id123", std::nullopt},
                                           Storefront{"ThreeLetters", "/usa/podcast/some-show/id123", std::nullopt},
                                           Storefront{"DigitInStore", "/u1/podcast/some-show/id123", std::nullopt},
                                           Storefront{"RootPath", "/", std::nullopt}, Storefront{"EmptyPath", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
