#include "library/runs/YouTubeLink.h"

#include "BuildSettings.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Cases name the build's hosts as {site} (main host) and {short} (short links).
QString link(QString text)
{
    return text.replace("{site}", QString::fromUtf8(BuildSettings::videoSiteHost))
        .replace("{SITE}", QString::fromUtf8(BuildSettings::videoSiteHost).toUpper())
        .replace("{short}", QString::fromUtf8(BuildSettings::videoShortLinkHost));
}

struct Accepted {
    const char* name;
    const char* text;
    const char* id;
};

class YouTubeLinkAccepts : public ::testing::TestWithParam<Accepted>
{
};

TEST_P(YouTubeLinkAccepts, GivesTheIdAndTheCanonicalWatchPage)
{
    const auto parsed = YouTubeLink::parse(link(QString::fromUtf8(GetParam().text)));
    ASSERT_TRUE(parsed) << GetParam().text;
    const QString id = QString::fromUtf8(GetParam().id);
    EXPECT_EQ(parsed->videoID, id);

    const QUrl& watch = parsed->watchURL;
    EXPECT_EQ(watch.scheme(), "https");
    EXPECT_EQ(watch.host(), link("www.{site}"));
    EXPECT_EQ(watch.path(), "/watch");
    EXPECT_EQ(watch.port(), -1);
    EXPECT_TRUE(watch.userInfo().isEmpty());
    EXPECT_FALSE(watch.hasFragment());
    const auto items = QUrlQuery(watch).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().first, "v");
    EXPECT_EQ(items.first().second, id);
}

INSTANTIATE_TEST_SUITE_P(
    Links, YouTubeLinkAccepts,
    ::testing::Values(Accepted{"WatchPageWithTimeAndList", "  https://www.{site}/watch?v=dQw4w9WgXcQ&t=42s&list=PL1\n", "dQw4w9WgXcQ"},
                      Accepted{"BareHostWithWhitespace", "\thttps://{site}/watch?v=abc\r\n", "abc"},
                      Accepted{"UpperCaseSchemeAndHost", "HTTPS://WWW.{SITE}/watch?v=abc", "abc"},
                      Accepted{"MobileHostVNotFirst", "https://m.{site}/watch?feature=share&v=abc", "abc"},
                      Accepted{"MusicHost", "https://music.{site}/watch?v=abc", "abc"},
                      Accepted{"WatchLaterPage", "https://www.{site}/watchlater?v=abc", "abc"},
                      Accepted{"FirstVWins", "https://www.{site}/watch?v=first&v=second", "first"},
                      Accepted{"UserPortAndFragment", "http://user@www.{site}:8080/watch?v=abc#comments", "abc"},
                      Accepted{"ShortLinkWithTime", "https://{short}/abc123?t=10", "abc123"},
                      Accepted{"ShortLinkFirstSegment", "https://{short}/abc/more/segments", "abc"},
                      Accepted{"ShortLinkAnyScheme", "ftp://{short}/abc", "abc"},
                      Accepted{"ShortsPath", "https://www.{site}/shorts/abc", "abc"},
                      Accepted{"LivePath", "https://www.{site}/live/abc?feature=share", "abc"},
                      Accepted{"EmbedPath", "https://www.{site}/embed/abc", "abc"},
                      Accepted{"VPathWithExtra", "https://www.{site}/v/abc/extra", "abc"},
                      Accepted{"SixteenCharacterId", "https://{short}/abcdefghijklmnop", "abcdefghijklmnop"},
                      Accepted{"DashAndUnderscore", "https://{short}/a-b_c", "a-b_c"},
                      Accepted{"CyrillicId", "https://{short}/видео", "видео"},
                      Accepted{"PercentEncodedId", "https://{short}/%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE", "видео"},
                      Accepted{"PercentEncodedV", "https://www.{site}/watch?v=%E8%A7%86%E9%A2%91", "视频"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    const char* text;
};

class YouTubeLinkRefuses : public ::testing::TestWithParam<Refused>
{
};

TEST_P(YouTubeLinkRefuses, GivesNothing)
{
    EXPECT_FALSE(YouTubeLink::parse(link(QString::fromUtf8(GetParam().text)))) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Links, YouTubeLinkRefuses,
    ::testing::Values(Refused{"Empty", ""}, Refused{"Blank", "   "}, Refused{"NotALink", "not a link"},
                      // the watch page: only a first "v" with a value counts
                      Refused{"UpperCaseWatch", "https://www.{site}/WATCH?v=abc"},
                      Refused{"CapitalisedWatch", "https://www.{site}/Watch?v=abc"},
                      Refused{"UpperCaseV", "https://www.{site}/watch?V=abc"},
                      Refused{"WatchWithoutQuery", "https://www.{site}/watch"},
                      Refused{"WatchWithoutV", "https://www.{site}/watch?list=PL1"},
                      Refused{"EmptyV", "https://www.{site}/watch?v="},
                      Refused{"VWithoutValue", "https://www.{site}/watch?v"},
                      Refused{"FirstVEmpty", "https://www.{site}/watch?v=&v=abc"},
                      Refused{"WatchThenShorts", "https://www.{site}/watch/shorts/abc"},
                      // short links need a first segment
                      Refused{"ShortLinkWithoutPath", "https://{short}"},
                      Refused{"ShortLinkRootOnly", "https://{short}/"},
                      // path forms need one of the four words and an id
                      Refused{"ShortsWithoutId", "https://www.{site}/shorts"},
                      Refused{"ShortsWithEmptyId", "https://www.{site}/shorts/"},
                      Refused{"UserPath", "https://www.{site}/user/abc"},
                      Refused{"CapitalisedShorts", "https://www.{site}/Shorts/abc"},
                      Refused{"UnknownPath", "https://www.{site}/abc"},
                      // the id's length and characters, after decoding
                      Refused{"SeventeenCharacterId", "https://{short}/abcdefghijklmnopq"},
                      Refused{"DotInId", "https://{short}/abc.def"},
                      Refused{"PercentSignInId", "https://{short}/ab%25cd"},
                      Refused{"EncodedSlashInId", "https://{short}/ab%2Fcd"},
                      Refused{"EncodedSpaceInId", "https://{short}/ab%20cd"},
                      Refused{"SpaceInId", "https://{short}/ab cd"},
                      Refused{"EncodedSlashInV", "https://www.{site}/watch?v=ab%2Fcd"},
                      Refused{"DotInEmbedId", "https://www.{site}/embed/a.b"},
                      // other hosts
                      Refused{"GamingHost", "https://gaming.{site}/watch?v=abc"},
                      Refused{"TrailingDotHost", "https://www.{site}./watch?v=abc"},
                      Refused{"LookalikeHost", "https://{site}.example.test/watch?v=abc"},
                      Refused{"OtherHost", "https://example.test/watch?v=abc"},
                      Refused{"WwwShortHost", "https://www.{short}/abc"},
                      // no scheme, so no host
                      Refused{"WwwWithoutScheme", "www.{site}/watch?v=abc"},
                      Refused{"SiteWithoutScheme", "{site}/watch?v=abc"},
                      Refused{"ShortWithoutScheme", "{short}/abc"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
