// The episode lookup against a loopback server playing the catalogue: the
// request's query, the choice of the matching episode and every failure.
#include "library/runs/PodcastLink.h"
#include "services/podcast/PodcastService.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCaseName.h"
#include "support/WaitForTask.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <variant>

namespace {

using Case = PodcastServiceError::Case;

// The show and episode ids are passed on as given and not read from the path, so a test can vary
// the path alone.
PodcastLink::Parsed link(const QString& path, const QString& show = "123", const QString& episode = "456")
{
    return {QUrl("https://podcasts.apple.com" + path), show, episode};
}

// Each test gets its own server and a service that points at it, so the recorded requests belong
// to that test only.
class PodcastServiceLookupTest : public ::testing::Test
{
protected:
    PodcastEpisode lookup(const PodcastLink::Parsed& parsed) { return waitForTask(service.lookupEpisode(parsed, {})); }

    // The error of a lookup that must fail.
    PodcastServiceError failure(const PodcastLink::Parsed& parsed)
    {
        try {
            lookup(parsed);
        } catch (const PodcastServiceError& error) {
            // Returned as a value, so that the tests can compare its parts outside a catch block.
            return error;
        }
        ADD_FAILURE() << "the lookup did not fail";
        return PodcastServiceError::lookupFailed("none");
    }

    // Has to stay declared before the service, whose initializer asks it for its address. Members
    // are constructed in the order of their declaration.
    LoopbackHttpServer server;
    PodcastService service{PodcastService::Configuration{server.url()}};
};

// A page path and the complete query that it must lead to.
struct Query {
    const char* name;
    QString path;
    QList<QPair<QString, QString>> items;
};

class PodcastLookupQuery : public PodcastServiceLookupTest, public ::testing::WithParamInterface<Query>
{
};

TEST_P(PodcastLookupQuery, AsksForTheShowsLatestEpisodesInItsCountry)
{
    // An empty result list makes the lookup fail, which failure() takes in. Only the request
    // matters here.
    server.enqueue(HttpResponse::json(R"({"results":[]})"));
    failure(link(GetParam().path));
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.pathOnly(), "/lookup");
    // Compares whole lists, so the order of the parameters counts, and a parameter too many fails
    // as well.
    EXPECT_EQ(request.queryItems(), GetParam().items);
}

// The part of the query that is the same for every link. A country, if there is one, follows at
// the end.
const QList<QPair<QString, QString>> showItems{{"id", "123"}, {"entity", "podcastEpisode"}, {"limit", "300"}};

// Only a first path segment of two letters counts as a country, and it is sent in lower case: /GB/
// gives gb, while /usa/ and /podcast/ give no country parameter at all.
INSTANTIATE_TEST_SUITE_P(
    Links, PodcastLookupQuery,
    ::testing::Values(Query{"CountryOfThePage", "/us/podcast/some-show/id123", showItems + QList<QPair<QString, QString>>{{"country", "us"}}},
                      Query{"CountryLowerCased", "/GB/podcast/some-show/id123", showItems + QList<QPair<QString, QString>>{{"country", "gb"}}},
                      Query{"NoCountrySegment", "/podcast/some-show/id123", showItems},
                      Query{"ThreeLetterSegmentIsNoCountry", "/usa/podcast/some-show/id123", showItems}),
    [](const ::testing::TestParamInfo<Query>& info) { return std::string(info.param.name); });

// A lookup reply and what it yields for episode 456: an episode or an error.
struct Match {
    const char* name;
    QByteArray body;
    QString episodeID;
    // The alternative held here decides which way the test goes: an episode must be returned, a
    // case must be thrown.
    std::variant<PodcastEpisode, Case> expected;
    // Compared for every failure, so a row that leaves it out demands an error without detail.
    QString detail = {};
};

class PodcastLookupMatch : public PodcastServiceLookupTest, public ::testing::WithParamInterface<Match>
{
};

TEST_P(PodcastLookupMatch, FindsTheEpisodeOrSaysWhyNot)
{
    server.enqueue(HttpResponse::json(GetParam().body));
    const PodcastLink::Parsed parsed = link("/us/podcast/show/id123", "123", GetParam().episodeID);
    // A row that expects an episode ends inside this branch. The lines after it are for failures
    // only.
    if (const auto* episode = std::get_if<PodcastEpisode>(&GetParam().expected)) {
        EXPECT_EQ(lookup(parsed), *episode);
        return;
    }
    const PodcastServiceError error = failure(parsed);
    EXPECT_EQ(error.kind(), std::get<Case>(GetParam().expected));
    EXPECT_EQ(error.detail(), GetParam().detail);
}

// Carries the same track id as the episode wanted, so only the wrapper type tells the two apart.
const QByteArray show = R"({"wrapperType":"track","kind":"podcast","trackId":456,"trackName":"The show"})";
// The length is in milliseconds: 3723500 becomes the 3723.5 seconds of episodeOne.
const QByteArray full = R"({"wrapperType":"podcastEpisode","trackId":456,"trackName":"Ep. 1",
    "episodeUrl":"https://cdn.example/ep1.mp3","trackTimeMillis":3723500,"artworkUrl600":"https://img.example/600.jpg"})";

// Wraps the items in the catalogue's envelope, with a count that matches their number.
QByteArray results(const QList<QByteArray>& items)
{
    return R"({"resultCount":)" + QByteArray::number(items.size()) + R"(,"results":[)" + items.join(',') + "]}";
}

const PodcastEpisode episodeOne{"Ep. 1", QUrl("https://cdn.example/ep1.mp3"), 3723.5, QUrl("https://img.example/600.jpg")};

// Ids are compared exactly as text, so 0456 does not find 456. A missing or null title falls back
// to a fixed one, and missing length or artwork stays empty. A value of the wrong type spoils the
// whole reply, even in another result than the matching one: a trackName of 7 beside a good
// episode is a format failure. Unusable artwork is merely dropped, whereas an unusable audio
// address is an error.
INSTANTIATE_TEST_SUITE_P(
    Replies, PodcastLookupMatch,
    ::testing::Values(
        Match{"ShowResultIsSkipped", results({show, full}), "456", episodeOne},
        Match{"FirstMatchingEpisodeWins",
              results({R"({"wrapperType":"podcastEpisode","trackId":455,"episodeUrl":"https://x/a.mp3"})", full,
                       R"({"wrapperType":"podcastEpisode","trackId":456,"trackName":"Later","episodeUrl":"https://x/b.mp3"})"}),
              "456", episodeOne},
        Match{"MissingTitleAndLength",
              results({R"({"wrapperType":"podcastEpisode","trackId":456,"episodeUrl":"https://x/a.mp3"})"}), "456",
              PodcastEpisode{"Podcast episode", QUrl("https://x/a.mp3"), std::nullopt, std::nullopt}},
        Match{"NullKeysAreAbsent",
              results({R"({"wrapperType":"podcastEpisode","trackId":456,"trackName":null,"episodeUrl":"https://x/a.mp3",
                  "trackTimeMillis":null,"artworkUrl600":null})"}),
              "456", PodcastEpisode{"Podcast episode", QUrl("https://x/a.mp3"), std::nullopt, std::nullopt}},
        Match{"HalfASecond",
              results({R"({"wrapperType":"podcastEpisode","trackId":456,"trackTimeMillis":500,"episodeUrl":"http://x/a"})"}),
              "456", PodcastEpisode{"Podcast episode", QUrl("http://x/a"), 0.5, std::nullopt}},
        Match{"ArtworkThatIsNoWebAddressIsDropped",
              results({R"({"wrapperType":"podcastEpisode","trackId":456,"episodeUrl":"https://x/a.mp3","artworkUrl600":"file:///etc/hosts"})"}),
              "456", PodcastEpisode{"Podcast episode", QUrl("https://x/a.mp3"), std::nullopt, std::nullopt}},
        Match{"LeadingZeroNeverMatches", results({full}), "0456", Case::episodeNotFound},
        Match{"OlderEpisodeNotListed", results({show, full}), "457", Case::episodeNotFound},
        Match{"NoAudioAddress", results({R"({"wrapperType":"podcastEpisode","trackId":456,"trackName":"Paid"})"}), "456",
              Case::noAudioURL},
        Match{"AudioAddressNotOnTheWeb",
              results({R"({"wrapperType":"podcastEpisode","trackId":456,"episodeUrl":"file:///etc/passwd"})"}), "456",
              Case::noAudioURL},
        Match{"TrackIdAsText", results({R"({"wrapperType":"podcastEpisode","trackId":"456","episodeUrl":"https://x/a"})"}),
              "456", Case::lookupFailed, "unexpected response format"},
        Match{"FractionalTrackId", results({R"({"wrapperType":"podcastEpisode","trackId":456.5})"}), "456",
              Case::lookupFailed, "unexpected response format"},
        Match{"WrongTypeInAnotherResult", results({full, R"({"trackName":7})"}), "456", Case::lookupFailed,
              "unexpected response format"},
        Match{"NoResultsKey", R"({"resultCount":0})", "456", Case::lookupFailed, "unexpected response format"},
        Match{"NotJson", "<html>busy</html>", "456", Case::lookupFailed, "unexpected response format"}),
    [](const ::testing::TestParamInfo<Match>& info) { return std::string(info.param.name); });

TEST_F(PodcastServiceLookupTest, ANotFoundStatusNamesIt)
{
    // The body is a valid reply without episodes, which would otherwise count as an episode not
    // found. The expected kind therefore shows that the status is looked at first.
    server.enqueue(HttpResponse::withStatus(404, R"({"results":[]})"));
    const PodcastServiceError error = failure(link("/us/podcast/show/id123"));
    EXPECT_EQ(error.kind(), Case::lookupFailed);
    EXPECT_EQ(error.message().toStdString(), "Could not look up the episode: HTTP 404");
}

TEST_F(PodcastServiceLookupTest, NoConnectionGivesThePlatformsDescription)
{
    QTcpServer closed;
    // Listening without naming a port lets the system pick a free one. Once the socket is closed,
    // nothing answers there and the connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // The fixture's own service talks to a running server, so this test needs another one.
    PodcastService offline(PodcastService::Configuration{QUrl("http://127.0.0.1:" + QString::number(port))});
    try {
        waitForTask(offline.lookupEpisode(link("/us/podcast/show/id123"), {}));
        FAIL() << "the lookup did not fail";
    } catch (const PodcastServiceError& error) {
        EXPECT_EQ(error.kind(), Case::lookupFailed);
        // The description differs between systems, so the test asks only that there is one after
        // the fixed beginning.
        EXPECT_FALSE(error.detail().isEmpty());
        EXPECT_TRUE(error.message().startsWith("Could not look up the episode: "));
    }
}

// An answer, the limits it has to run into and the complete message that follows.
struct BoundedLookup {
    const char* name;
    HttpResponse answer;
    BoundedReply::Limits limits;
    const char* message;
};

// Does not build on the lookup fixture, since each row needs a service made with its own limits.
class PodcastLookupLimits : public ::testing::TestWithParam<BoundedLookup>
{
protected:
    LoopbackHttpServer server;
};

TEST_P(PodcastLookupLimits, EndWithAClearFailure)
{
    // Made inside the test, because the limits are known only from the row.
    PodcastService bounded(PodcastService::Configuration{server.url(), GetParam().limits});
    server.enqueue(GetParam().answer);
    try {
        waitForTask(bounded.lookupEpisode(link("/us/podcast/show/id123"), {}));
        FAIL() << "the lookup did not fail";
    } catch (const PodcastServiceError& error) {
        EXPECT_EQ(error.kind(), Case::lookupFailed);
        EXPECT_EQ(error.message().toStdString(), GetParam().message);
    }
}

// Each row tightens one limit and keeps the default for the other, so it is clear which one ended
// the lookup. The silent server opens a stream and never finishes it, and 200 ms is reported as
// 0.2 seconds. The padded reply is valid JSON of 4110 bytes against a limit of 1024, so its size
// alone can be the reason for the failure.
INSTANTIATE_TEST_SUITE_P(
    Answers, PodcastLookupLimits,
    ::testing::Values(
        BoundedLookup{"silent server", HttpResponse::stream("application/json"),
                      {PodcastService::defaultLookupLimits.maximumBytes, std::chrono::milliseconds(200)},
                      "Could not look up the episode: the server did not finish within 0.2 seconds."},
        BoundedLookup{"reply over the size",
                      HttpResponse::json(R"({"results":[)" + QByteArray(4096, ' ') + "]}"),
                      {1024, PodcastService::defaultLookupLimits.deadline},
                      "Could not look up the episode: the server sent more than 1 KB."}),
    [](const auto& info) { return testCaseName(info.param.name); });

// Compares the full texts, so any change of wording has to be made here as well.
TEST(PodcastServiceErrorTest, MessagesAreTheOnesShown)
{
    EXPECT_EQ(PodcastServiceError::episodeNotFound().message(),
              QString::fromUtf8("Apple's catalog only lists a show's latest ~300 episodes \u2014 this one wasn't among "
                                "them. Try dropping the episode's audio file instead."));
    EXPECT_EQ(PodcastServiceError::noAudioURL().message(),
              QString::fromUtf8("This episode has no public audio file \u2014 it may be subscriber-only."));
    EXPECT_EQ(PodcastServiceError::downloadFailed("HTTP 500").message(),
              "Could not download the episode audio: HTTP 500");
}

TEST(PodcastServiceDefaults, LookupGoesToTheCatalogueOverHttps)
{
    const PodcastService service;
    // Only builds the address and sends nothing, so the test needs no network. The other lookups
    // use a loopback address, which leaves the default one to be checked here.
    const QUrl url = service.lookupURL(link("/us/podcast/show/id123"));
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.path(), "/lookup");
}

} // namespace
