/*
 * Checks which pasted texts YouTubeLink::parse turns into a video id with a watch address, and
 * which it turns down. Two parameterized suites share one helper that puts the build's host names
 * into the case texts, so the cases follow the configured hosts. The accepting suite compares the
 * id and then takes the returned address apart piece by piece. The refusing suite just expects an
 * empty result.
 */
#include "library/YouTubeLink.h"

#include "BuildSettings.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Cases name the build's hosts as {site} (main host) and {short} (short links).
QString link(QString text)
{
    // The replacement is case-sensitive, so {site} and {SITE} are separate marks and the second
    // yields the host in capitals. The text is taken by value because replace() changes it in
    // place.
    return text.replace("{site}", QString::fromUtf8(BuildSettings::videoSiteHost))
        .replace("{SITE}", QString::fromUtf8(BuildSettings::videoSiteHost).toUpper())
        .replace("{short}", QString::fromUtf8(BuildSettings::videoShortLinkHost));
}

struct Accepted {
    const char* text;
    // This is the id after percent-decoding, so the plain and the encoded spelling of "видео"
    // expect the same value.
    const char* id;
};

class YouTubeLinkAccepts : public ::testing::TestWithParam<Accepted>
{
};

TEST_P(YouTubeLinkAccepts, GivesTheIdAndTheCanonicalWatchPage)
{
    const auto parsed = YouTubeLink::parse(link(QString::fromUtf8(GetParam().text)));
    // The test must stop here on an empty result, because the lines below dereference it.
    ASSERT_TRUE(parsed) << GetParam().text;
    const QString id = QString::fromUtf8(GetParam().id);
    EXPECT_EQ(parsed->videoID, id);

    const QUrl& watch = parsed->watchURL;
    EXPECT_EQ(watch.scheme(), "https");
    EXPECT_EQ(watch.host(), link("www.{site}"));
    EXPECT_EQ(watch.path(), "/watch");
    // QUrl answers -1 when no port is set.
    EXPECT_EQ(watch.port(), -1);
    EXPECT_TRUE(watch.userInfo().isEmpty());
    EXPECT_FALSE(watch.hasFragment());
    // Exactly one query item may remain, so extras such as t, list and feature are gone. Decoding
    // fully lets the value be compared with the decoded id.
    const auto items = QUrlQuery(watch).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().first, "v");
    EXPECT_EQ(items.first().second, id);
}

// The cases also fix how lenient parsing is: surrounding white space is ignored, ftp is accepted
// as a scheme, "/watchlater" passes as a watch page, and the first of two "v" values wins. The
// sixteen letters a to p are accepted as an id, while the refusing suite has the seventeen letters
// a to q.
INSTANTIATE_TEST_SUITE_P(
    Links, YouTubeLinkAccepts,
    ::testing::Values(Accepted{"  https://www.{site}/watch?v=dQw4w9WgXcQ&t=42s&list=PL1\n", "dQw4w9WgXcQ"},
                      Accepted{"\thttps://{site}/watch?v=abc\r\n", "abc"},
                      Accepted{"HTTPS://WWW.{SITE}/watch?v=abc", "abc"},
                      Accepted{"https://m.{site}/watch?feature=share&v=abc", "abc"},
                      Accepted{"https://music.{site}/watch?v=abc", "abc"},
                      Accepted{"https://www.{site}/watchlater?v=abc", "abc"},
                      Accepted{"https://www.{site}/watch?v=first&v=second", "first"},
                      Accepted{"http://user@www.{site}:8080/watch?v=abc#comments", "abc"},
                      Accepted{"https://{short}/abc123?t=10", "abc123"},
                      Accepted{"https://{short}/abc/more/segments", "abc"},
                      Accepted{"ftp://{short}/abc", "abc"},
                      Accepted{"https://www.{site}/shorts/abc", "abc"},
                      Accepted{"https://www.{site}/live/abc?feature=share", "abc"},
                      Accepted{"https://www.{site}/embed/abc", "abc"},
                      Accepted{"https://www.{site}/v/abc/extra", "abc"},
                      Accepted{"https://{short}/abcdefghijklmnop", "abcdefghijklmnop"},
                      Accepted{"https://{short}/a-b_c", "a-b_c"},
                      Accepted{"https://{short}/видео", "видео"},
                      Accepted{"https://{short}/%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE", "видео"},
                      Accepted{"https://www.{site}/watch?v=%E8%A7%86%E9%A2%91", "视频"}));

class YouTubeLinkRefuses : public ::testing::TestWithParam<const char*>
{
};

TEST_P(YouTubeLinkRefuses, GivesNothing)
{
    EXPECT_FALSE(YouTubeLink::parse(link(QString::fromUtf8(GetParam()))));
}

// Ids are judged after decoding: "ab%25cd" becomes "ab%cd" and "ab%2Fcd" becomes "ab/cd", and both
// are refused. In "v=&v=abc" the empty first value decides, and the second is not tried.
INSTANTIATE_TEST_SUITE_P(
    Links, YouTubeLinkRefuses,
    ::testing::Values("", "   ", "not a link",
                      // the watch page: only a first "v" with a value counts
                      "https://www.{site}/WATCH?v=abc", "https://www.{site}/Watch?v=abc",
                      "https://www.{site}/watch?V=abc", "https://www.{site}/watch",
                      "https://www.{site}/watch?list=PL1", "https://www.{site}/watch?v=",
                      "https://www.{site}/watch?v", "https://www.{site}/watch?v=&v=abc",
                      "https://www.{site}/watch/shorts/abc",
                      // short links need a first segment
                      "https://{short}", "https://{short}/",
                      // path forms need one of the four words and an id
                      "https://www.{site}/shorts", "https://www.{site}/shorts/", "https://www.{site}/user/abc",
                      "https://www.{site}/Shorts/abc", "https://www.{site}/abc",
                      // the id's length and characters, after decoding
                      "https://{short}/abcdefghijklmnopq", "https://{short}/abc.def", "https://{short}/ab%25cd",
                      "https://{short}/ab%2Fcd", "https://{short}/ab%20cd", "https://{short}/ab cd",
                      "https://www.{site}/watch?v=ab%2Fcd", "https://www.{site}/embed/a.b",
                      // other hosts
                      "https://gaming.{site}/watch?v=abc", "https://www.{site}./watch?v=abc",
                      "https://{site}.example.test/watch?v=abc", "https://example.test/watch?v=abc",
                      "https://www.{short}/abc",
                      // no scheme, so no host
                      "www.{site}/watch?v=abc", "{site}/watch?v=abc", "{short}/abc"));

} // namespace
