// The hub's addresses and the decoding of a listing.
#include "services/hub/ModelHubClient.h"

#include <gtest/gtest.h>

namespace {

TEST(ModelHubClientTest, AddressesKeepNamesInThePath)
{
    // The base carries a path of its own, "/mirror", and both kinds of address must keep it in
    // front of their own path. A base that was resolved as a plain host would drop it.
    const ModelHubClient hub(QUrl("https://hub.example/mirror"));
    EXPECT_EQ(hub.listingURL("acme/tiny")->toString(), "https://hub.example/mirror/api/models/acme/tiny/tree/main");
    EXPECT_EQ(hub.fileURL("acme/tiny", "sub/model.safetensors")->toString(),
              "https://hub.example/mirror/acme/tiny/resolve/main/sub/model.safetensors");
    // The "?" and "#" belong to the model name, so they have to be escaped. Left raw, they would
    // start a query and a fragment, and the request would go to a shorter path.
    const QUrl odd = *hub.listingURL("acme/tiny?x=1#top");
    EXPECT_TRUE(odd.query().isEmpty());
    EXPECT_TRUE(odd.fragment().isEmpty());
    EXPECT_EQ(odd.path(), "/mirror/api/models/acme/tiny?x=1#top/tree/main");
}

TEST(ModelHubClientTest, NoAddressWithoutAHost)
{
    // A default QUrl has no host, so both calls return an empty optional instead of a relative
    // address.
    const ModelHubClient hub{QUrl()};
    EXPECT_FALSE(hub.listingURL("acme/tiny"));
    EXPECT_FALSE(hub.fileURL("acme/tiny", "config.json"));
}

// In `expected`, nullopt means that the whole body is rejected, while an empty list is a valid
// answer, as for "[]".
struct Listing {
    const char* name;
    QByteArray body;
    std::optional<std::vector<ModelHubClient::TreeEntry>> expected;
};

class ModelHubListing : public ::testing::TestWithParam<Listing>
{
};

TEST_P(ModelHubListing, DecodesEveryEntryOrNone)
{
    EXPECT_EQ(ModelHubClient::decodeListing(GetParam().body), GetParam().expected);
}

using Entries = std::vector<ModelHubClient::TreeEntry>;

// One bad element rejects the entire listing: the 7 after a good file yields nullopt, not one
// entry. A size may be missing or null, but text, fractions and negative numbers are refused.
// 10,000,000,000 passes and 1,099,511,627,777, which is 2^40 + 1, does not.
// 9,223,372,036,854,774,784 is 2^63 - 1024, the largest double below 2^63.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ModelHubListing,
    ::testing::Values(
        Listing{"FilesAndFolders",
                R"([{"type":"file","oid":"x","size":12,"path":"config.json"},{"type":"directory","path":"sub"}])",
                Entries{{"config.json", 12, "file"}, {"sub", std::nullopt, "directory"}}},
        Listing{"NullSizeIsAbsent", R"([{"type":"file","path":"a.json","size":null}])",
                Entries{{"a.json", std::nullopt, "file"}}},
        Listing{"LargeSize", R"([{"type":"file","path":"w.safetensors","size":10000000000}])",
                Entries{{"w.safetensors", 10'000'000'000, "file"}}},
        Listing{"Empty", "[]", Entries{}}, Listing{"SizeAsText", R"([{"type":"file","path":"a","size":"12"}])", std::nullopt},
        Listing{"FractionalSize", R"([{"type":"file","path":"a","size":1.5}])", std::nullopt},
        Listing{"MissingPath", R"([{"type":"file","size":1}])", std::nullopt},
        Listing{"MissingType", R"([{"path":"a","size":1}])", std::nullopt},
        Listing{"OneBadElement", R"([{"type":"file","path":"a"},7])", std::nullopt},
        Listing{"NotAnArray", R"({"path":"a","type":"file"})", std::nullopt},
        Listing{"NotJson", "<html>", std::nullopt},
        Listing{"NegativeSize", R"([{"type":"file","path":"a.json","size":-5}])", std::nullopt},
        Listing{"SizeOverATebibyte", R"([{"type":"file","path":"w.safetensors","size":1099511627777}])", std::nullopt},
        Listing{"SizeNearTheLimitOfANumber",
                R"([{"type":"file","path":"w.safetensors","size":9223372036854774784}])", std::nullopt}),
    [](const ::testing::TestParamInfo<Listing>& info) { return std::string(info.param.name); });

} // namespace
