// The model id rule, the choice of files from a listing and the paths a
// listing may name.
#include "services/builtin/BuiltInSummaryError.h"
#include "services/builtin/ModelFileSelection.h"

#include <gtest/gtest.h>

namespace {

// One row of the id table. The name becomes part of the test name, so it must be unique and made
// of letters and digits; the folder is compared for valid ids alone.
struct ModelID {
    const char* name;
    QString id;
    bool valid;
    QString folder;
};

class ModelIDRule : public ::testing::TestWithParam<ModelID>
{
};

TEST_P(ModelIDRule, NeedsExactlyAnOrganisationAndAName)
{
    EXPECT_EQ(ModelFileSelection::isValidModelID(GetParam().id), GetParam().valid);
    // Rows with an invalid id leave the folder empty, and no result of folderName is expected for
    // them.
    if (GetParam().valid) {
        EXPECT_EQ(ModelFileSelection::folderName(GetParam().id), GetParam().folder);
    }
}

// Empty pieces do not count towards the two that are needed: "org//name" still has two and passes,
// "/" has none and fails. The folder name replaces each slash separately, which gives "org__name"
// with two underscores. Spaces and letter case are kept, so an id is not tidied up before use.
INSTANTIATE_TEST_SUITE_P(
    Ids, ModelIDRule,
    ::testing::Values(ModelID{"OrgAndName", "mlx-community/Qwen3-4B-Instruct-2507-4bit", true,
                              "mlx-community_Qwen3-4B-Instruct-2507-4bit"},
                      ModelID{"DoubleSlash", "org//name", true, "org__name"},
                      ModelID{"UsedUnchanged", " Org/Name ", true, " Org_Name "},
                      ModelID{"NameOnly", "name", false, {}}, ModelID{"ThreePieces", "a/b/c", false, {}},
                      ModelID{"LoneSlash", "/", false, {}}, ModelID{"Empty", "", false, {}}),
    [](const ::testing::TestParamInfo<ModelID>& info) { return std::string(info.param.name); });

using Entry = ModelFileSelection::TreeEntry;

TEST(ModelFileSelectionTest, TakesWeightsJsonAndTemplatesInListedOrder)
{
    // The extension of "model.SafeTensors" matches in spite of its capitals. The entry
    // weights.json ends like a wanted file but is a directory, and tokenizer.model has an
    // extension that is not taken.
    const std::vector<Entry> listing{
        {"config.json", 10, "file"},          {"README.md", 5, "file"},
        {"model.SafeTensors", 300, "file"},   {"chat_template.jinja", 7, "file"},
        {"weights.json", std::nullopt, "directory"}, {"tokenizer.model", 9, "file"},
        {"sub/tokenizer.json", 4, "file"},    {"LICENSE", 1, "file"},
    };
    // A tokenizer in a folder is not the one the runtime reads.
    const std::vector<Entry> expected{listing[0], listing[2], listing[3]};
    EXPECT_EQ(ModelFileSelection::selected(listing), expected);
}

// A matching extension is not enough for JSON and template files: their names must be known ones.
// Of 3,011 entries, the nine needed ones are chosen.
TEST(ModelFileSelectionTest, TakesOnlyTheFilesTheRuntimeReads)
{
    std::vector<Entry> listing;
    for (int i = 0; i < 3000; ++i)
        listing.push_back({QString("extra-%1.json").arg(i), 100, "file"});
    const std::vector<Entry> needed{
        {"config.json", 1, "file"},
        {"generation_config.json", 1, "file"},
        {"tokenizer.json", 1, "file"},
        {"tokenizer_config.json", 1, "file"},
        {"chat_template.jinja", 1, "file"},
        {"chat_template.json", 1, "file"},
        {"model.safetensors.index.json", 1, "file"},
        {"model-00001-of-00002.safetensors", 1, "file"},
        {"model-00002-of-00002.safetensors", 1, "file"},
    };
    // The needed files go into the middle, behind 1,500 extras, so a selection that stopped after
    // a fixed number of entries could miss them. They must also come back in this order.
    listing.insert(listing.begin() + 1500, needed.begin(), needed.end());
    listing.push_back({"other.jinja", 1, "file"});
    listing.push_back({"sub/model.safetensors", 1, "file"});
    EXPECT_EQ(ModelFileSelection::selected(listing), needed);
}

TEST(ModelFileSelectionTest, SizesAreSummedWithoutOverflow)
{
    // Two to the power of 62. The first two sizes of the second listing add up to 2^63 - 1, the
    // largest qint64, so they still fit; the third goes past it and the result is empty instead of
    // a wrapped, negative sum.
    const qint64 large = qint64(1) << 62;
    // A file without a size counts as zero: 5 + 0 + 7 = 12.
    EXPECT_EQ(ModelFileSelection::totalSize({{"a", 5, "file"}, {"b", std::nullopt, "file"}, {"c", 7, "file"}}),
              std::optional<qint64>(12));
    EXPECT_EQ(ModelFileSelection::totalSize({{"a", large, "file"}, {"b", large - 1, "file"}, {"c", large, "file"}}),
              std::nullopt);
}

// One row of the path table; its name ends up in the test name, as with the ids above.
struct ListedPath {
    const char* name;
    QString path;
    bool safe;
};

class ListedPathSafety : public ::testing::TestWithParam<ListedPath>
{
};

TEST_P(ListedPathSafety, StaysInsideTheModelFolder)
{
    EXPECT_EQ(ModelFileSelection::isSafePath(GetParam().path), GetParam().safe);
}

// The rule works on whole path pieces, not on the characters: "..config.json" is an ordinary name,
// while a piece that is exactly ".." is refused. "a/../../x.json" enters one folder and climbs
// two, so it ends outside. "a/" has nothing after the slash and so names no file.
INSTANTIATE_TEST_SUITE_P(
    Paths, ListedPathSafety,
    ::testing::Values(ListedPath{"PlainName", "config.json", true}, ListedPath{"SubFolder", "a/b/model.safetensors", true},
                      ListedPath{"DotsInAName", "..config.json", true}, ListedPath{"Absolute", "/etc/x.json", false},
                      ListedPath{"ClimbsOut", "../x.json", false}, ListedPath{"ClimbsOutLater", "a/../../x.json", false},
                      ListedPath{"Empty", "", false}, ListedPath{"EndsInAFolder", "a/", false}),
    [](const ::testing::TestParamInfo<ListedPath>& info) { return std::string(info.param.name); });

TEST(BuiltInSummaryErrorTest, MessagesAreTheOnesShown)
{
    // The whole sentence is compared, typographic quotes and dash included, so a change of wording
    // has to be made here too. The id appears as it was entered.
    EXPECT_EQ(BuiltInSummaryError::invalidModelID("name").message(),
              QString::fromUtf8("\u201Cname\u201D isn't a valid Hugging Face model id \u2014 fix it in Settings."));
    EXPECT_EQ(BuiltInSummaryError::modelListingFailed("acme/tiny").message(),
              QString::fromUtf8("Couldn't fetch the file list for \u201C"
                                "acme/tiny\u201D from Hugging Face \u2014 check the model id and your connection."));
    // The status code is part of the text, next to the name of the file that failed.
    EXPECT_EQ(BuiltInSummaryError::downloadFailed("model.safetensors", 403).message(),
              "Downloading model.safetensors failed (HTTP 403).");
}

} // namespace
