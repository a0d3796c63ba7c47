/*
 * Checks how AppcastFeed turns an RSS update feed into items, which items it leaves out, which
 * documents it refuses whole and which addresses it trusts. Most tests wrap a few lines of item
 * markup with feed(), parse the result and look at items() or newestItem(). Two parameterized
 * suites mark the line between the two kinds of failure: an unusable item is skipped while the
 * feed stays valid, whereas an unreadable document gives an error text and no items.
 */
#include "platform/net/AppcastFeed.h"

#include "support/TestCaseName.h"

#include <gtest/gtest.h>

namespace {

// The channel gets a title and an https link of its own, so a parser that let channel elements
// leak into an item would wrongly keep the item that has no download link. The root element also
// binds the sparkle prefix, without which the prefixed elements in `items` could not be resolved.
QByteArray feed(const QByteArray& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel>
    <title>Skimwell</title>
    <link>https://skimwell.example/</link>
)" + items + R"(
  </channel>
</rss>)";
}

TEST(AppcastFeedTest, ReadsEveryPartOfAnItem)
{
    // The page link and the enclosure have different addresses, and the two version elements have
    // different texts, so a mix-up of two elements fails one of the expectations.
    const AppcastFeed parsed = AppcastFeed::parse(feed(R"(
    <item>
      <title>Skimwell 0.2</title>
      <pubDate>Mon, 14 Dec 2026 10:00:00 +0000</pubDate>
      <sparkle:version>0.2.0</sparkle:version>
      <sparkle:shortVersionString>0.2</sparkle:shortVersionString>
      <sparkle:releaseNotesLink>https://skimwell.example/notes/0.2.html</sparkle:releaseNotesLink>
      <link>https://skimwell.example/download</link>
      <description><![CDATA[<ul><li>Menus</li></ul>]]></description>
      <enclosure url="https://skimwell.example/skimwell-0.2.tar.gz" length="10" type="application/octet-stream"/>
    </item>)"));
    ASSERT_TRUE(parsed.isValid()) << parsed.errorString().toStdString();
    // A wrong count has to stop the test here, because the next line indexes the list.
    ASSERT_EQ(parsed.items().size(), 1);
    const AppcastItem& item = parsed.items()[0];
    EXPECT_EQ(item.title, "Skimwell 0.2");
    EXPECT_EQ(item.version, "0.2.0");
    EXPECT_EQ(item.displayVersion, "0.2");
    EXPECT_EQ(item.releaseNotesURL, QUrl("https://skimwell.example/notes/0.2.html"));
    EXPECT_EQ(item.downloadURL, QUrl("https://skimwell.example/download")) << "the page, not the archive";
    // Inside CDATA the tags are plain characters to the XML reader, so the markup arrives
    // unchanged.
    EXPECT_EQ(item.inlineNotes, "<ul><li>Menus</li></ul>");
}

TEST(AppcastFeedTest, TakesTheVersionAndAddressFromTheEnclosureWhenTheItemHasNone)
{
    // The enclosure carries both versions as attributes in the sparkle namespace, and there is no
    // link element, so its url attribute becomes the download address.
    const AppcastFeed parsed = AppcastFeed::parse(feed(R"(
    <item>
      <title>Skimwell 0.3</title>
      <enclosure url="https://skimwell.example/skimwell-0.3.tar.gz" sparkle:version="0.3.1" sparkle:shortVersionString="0.3"/>
    </item>)"));
    ASSERT_EQ(parsed.items().size(), 1);
    EXPECT_EQ(parsed.items()[0].version, "0.3.1");
    EXPECT_EQ(parsed.items()[0].displayVersion, "0.3");
    EXPECT_EQ(parsed.items()[0].downloadURL, QUrl("https://skimwell.example/skimwell-0.3.tar.gz"));
    // A missing notes link gives an empty URL, not an address borrowed from the enclosure.
    EXPECT_TRUE(parsed.items()[0].releaseNotesURL.isEmpty());
}

TEST(AppcastFeedTest, NotesWrittenAsBareElementsKeepTheirText)
{
    // Unescaped tags are child elements to the XML reader, not text. The text has to be gathered
    // from inside them: "Fixes " and "everything" join, and the tags are lost.
    const AppcastFeed parsed = AppcastFeed::parse(feed(R"(
    <item><sparkle:version>1</sparkle:version><link>https://a.example/</link>
      <description><p>Fixes <b>everything</b></p></description></item>)"));
    ASSERT_EQ(parsed.items().size(), 1);
    EXPECT_EQ(parsed.items()[0].inlineNotes, "Fixes everything") << "HTML notes come escaped or as CDATA";
}

// A row for two suites that read `item` differently: one wraps it with feed(), the other parses it
// as a whole document. GoogleTest needs the names within a suite to be unique, so they must still
// differ after testCaseName.
struct Refused {
    const char* name;
    QByteArray item;
};

class AppcastFeedLeavesOut : public ::testing::TestWithParam<Refused>
{
};

TEST_P(AppcastFeedLeavesOut, TheItem)
{
    const AppcastFeed parsed = AppcastFeed::parse(feed(GetParam().item));
    // Skipping an item is no error of the document, so one bad entry does not cost the user the
    // other releases.
    EXPECT_TRUE(parsed.isValid()) << parsed.errorString().toStdString();
    EXPECT_TRUE(parsed.items().isEmpty());
}


// Each row has one thing missing or wrong, so the item can be dropped for that reason alone. A
// version of two spaces counts as none, and an element called version without the sparkle
// namespace is not taken for the real one.
INSTANTIATE_TEST_SUITE_P(
    Items, AppcastFeedLeavesOut,
    ::testing::Values(
        Refused{"no version", "<item><link>https://a.example/</link></item>"},
        Refused{"blank version", "<item><sparkle:version>  </sparkle:version><link>https://a.example/</link></item>"},
        Refused{"no download link", "<item><sparkle:version>9</sparkle:version></item>"},
        Refused{"plain http download", "<item><sparkle:version>9</sparkle:version><link>http://a.example/</link></item>"},
        Refused{"file download", "<item><sparkle:version>9</sparkle:version><link>file:///etc/passwd</link></item>"},
        Refused{"script download", "<item><sparkle:version>9</sparkle:version><link>javascript:alert(1)</link></item>"},
        Refused{"version outside the namespace", "<item><version>9</version><link>https://a.example/</link></item>"}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(AppcastFeedTest, AnUntrustedNotesLinkIsDroppedButTheReleaseStays)
{
    // The download address is https and only the notes address is plain http, so the item loses
    // its notes link but not its place in the list.
    const AppcastFeed parsed = AppcastFeed::parse(feed(R"(
    <item><sparkle:version>2</sparkle:version><link>https://a.example/</link>
      <sparkle:releaseNotesLink>http://a.example/notes</sparkle:releaseNotesLink></item>)"));
    ASSERT_EQ(parsed.items().size(), 1);
    EXPECT_TRUE(parsed.items()[0].releaseNotesURL.isEmpty());
}

class AppcastFeedRefuses : public ::testing::TestWithParam<Refused>
{
};

TEST_P(AppcastFeedRefuses, TheDocument)
{
    // The row is parsed as it stands, without feed() around it.
    const AppcastFeed parsed = AppcastFeed::parse(GetParam().item);
    EXPECT_FALSE(parsed.isValid());
    EXPECT_FALSE(parsed.errorString().isEmpty());
    EXPECT_TRUE(parsed.items().isEmpty());
}

// The HTML page is well-formed XML, so being readable is not enough to pass as a feed. The cut-off
// row keeps 200 bytes, which end inside the channel title, before the item begins. The last row
// uses a prefix bound to no namespace, which is an error in namespace-aware XML.
INSTANTIATE_TEST_SUITE_P(
    Documents, AppcastFeedRefuses,
    ::testing::Values(Refused{"empty", ""}, Refused{"html page", "<html><body>Not found</body></html>"},
                      Refused{"json", R"({"version":"9"})"},
                      Refused{"cut off", feed("<item><sparkle:version>9</sparkle:version>").left(200)},
                      Refused{"undeclared prefix",
                              "<rss><channel><item><sparkle:version>9</sparkle:version></item></channel></rss>"}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(AppcastFeedTest, TheNewestItemIsTheHighestVersionWhereverItStands)
{
    // The parts compare as numbers, so 0.10 beats 0.9 although it sorts lower as text, and the
    // beta 0.10b1 ranks below 0.10. The winner stands in the middle, so taking the first or the
    // last item would fail.
    const AppcastFeed parsed = AppcastFeed::parse(feed(R"(
    <item><sparkle:version>0.9</sparkle:version><link>https://a.example/0.9</link></item>
    <item><sparkle:version>0.10</sparkle:version><link>https://a.example/0.10</link></item>
    <item><sparkle:version>0.10b1</sparkle:version><link>https://a.example/0.10b1</link></item>)"));
    ASSERT_EQ(parsed.items().size(), 3);
    ASSERT_TRUE(parsed.newestItem());
    EXPECT_EQ(parsed.newestItem()->downloadURL, QUrl("https://a.example/0.10"));
    // A feed without items has no newest one, so callers must test the result before they
    // dereference it.
    EXPECT_FALSE(AppcastFeed::parse(feed("")).newestItem());
}

struct Address {
    const char* name;
    const char* url;
    bool trusted;
};

class AppcastFeedAddress : public ::testing::TestWithParam<Address>
{
};

TEST_P(AppcastFeedAddress, IsTrustedOnlyOverHttpsOrOnThisComputer)
{
    EXPECT_EQ(AppcastFeed::isTrustedAddress(QUrl(GetParam().url)), GetParam().trusted);
}

// The scheme is compared without regard to case. Plain http passes for the loopback addresses,
// IPv4 and IPv6, but not for a machine on the local network. An https address without a host is
// refused too, so the scheme alone does not decide.
INSTANTIATE_TEST_SUITE_P(Addresses, AppcastFeedAddress,
                         ::testing::Values(Address{"https", "https://updates.example/appcast.xml", true},
                                           Address{"https upper case", "HTTPS://updates.example/", true},
                                           Address{"http", "http://updates.example/appcast.xml", false},
                                           Address{"loopback http", "http://127.0.0.1:8080/appcast.xml", true},
                                           Address{"loopback v6", "http://[::1]:8080/appcast.xml", true},
                                           Address{"lan http", "http://192.168.1.2/appcast.xml", false},
                                           Address{"empty", "", false}, Address{"no host", "https:appcast.xml", false},
                                           Address{"file", "file:///tmp/appcast.xml", false},
                                           Address{"ftp", "ftp://updates.example/appcast.xml", false}),
                         [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
