// The safetensors reader on well-formed and damaged files: every damage is a
// ModelError naming the file, never a crash or a read past the end.
#include "support/ModelFolderWriter.h"

#include "engines/whisper/support/TempFolder.h"

#include "engines/llm/LanguageModel.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/Safetensors.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace llm;

namespace {

std::string fileBytes(const std::string& header, const std::string& data, uint64_t headerLength)
{
    // The length is passed apart from the header so that a damage case can state one that does not
    // match the text.
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &headerLength, 8);
    return bytes + header + data;
}

std::string fileBytes(const nlohmann::json& header, const std::string& data)
{
    const std::string text = header.dump();
    return fileBytes(text, data, text.size());
}

// Two tensors: "a" F16 [2, 2] at [0, 8), "b" U32 [3] at [8, 20).
nlohmann::json goodHeader()
{
    // The offsets count from the end of the header and fit the shapes exactly: 2 * 2 values of 2
    // bytes fill [0, 8), and 3 values of 4 bytes fill [8, 20). A damage case can then change one
    // thing and leave the rest valid.
    return {{"__metadata__", {{"format", "mlx"}}},
            {"a", {{"dtype", "F16"}, {"shape", {2, 2}}, {"data_offsets", {0, 8}}}},
            {"b", {{"dtype", "U32"}, {"shape", {3}}, {"data_offsets", {8, 20}}}}};
}

// The 20 bytes end exactly where "b" does, so a cut of even one byte leaves "b" outside the file.
const std::string kData(20, '\x01');

void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SafetensorsTest, ReadsTensorsAtTheirOffsetsWithoutAlignment)
{
    whisper::test::TempFolder folder;
    // Nothing pads the header, so the data starts at 8 plus whatever length the JSON text has.
    write(folder.file("model.safetensors"), fileBytes(goodHeader(), kData));
    const TensorFiles files = TensorFiles::openFile(folder.file("model.safetensors"));
    const TensorView& b = files.get("b");
    EXPECT_EQ(b.dtype, DType::U32);
    EXPECT_EQ(b.shape, (std::vector<int64_t>{3}));
    EXPECT_EQ(b.bytes, 12u);
    // The distance between the two pointers equals the difference of the offsets, 8 - 0, which
    // shows that both views point into one run of data.
    EXPECT_EQ(b.data - files.get("a").data, 8);
    // An absent name is a null pointer from find() but a ModelError from get().
    EXPECT_EQ(files.find("c"), nullptr);
    EXPECT_THROW(files.get("c"), ModelError);
}

struct DamageCase
{
    std::string name;
    std::string bytes;
    std::string message; // part of the error's text
};

class SafetensorsDamageTest : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(SafetensorsDamageTest, IsAClearError)
{
    whisper::test::TempFolder folder;
    write(folder.file("model.safetensors"), GetParam().bytes);
    try {
        TensorFiles::openFile(folder.file("model.safetensors"));
        // FAIL() records the failure and returns from the test, so it does not reach the handler
        // below. An exception of another type passes the handler and fails the test in GoogleTest.
        FAIL() << "no error";
    } catch (const ModelError& error) {
        EXPECT_NE(std::string(error.what()).find("model.safetensors"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
}

// The header is taken by value and returned, so calls can be nested to change several keys of one
// header. A key that is absent would be added.
nlohmann::json with(nlohmann::json header, const std::string& tensor, const std::string& key, nlohmann::json value)
{
    header[tensor][key] = std::move(value);
    return header;
}

std::vector<DamageCase> damageCases()
{
    // The truncated cases cut this valid file. Five bytes do not fill the length field, half a
    // header is less than the length states, and 3 bytes less data leaves 17 where "b" needs 20.
    const std::string good = fileBytes(goodHeader(), kData);
    const std::string header = goodHeader().dump();
    // Each case should fail for its own reason only. The broken JSON is 11 characters long and
    // says so, which leaves parsing as the fault. Shape [3, 2] needs 12 bytes where the offsets
    // give 8. 2^40 * 2^40 is 2^80, which wraps to 0 in 64 bits. 2^31 * 2^32 is 2^63, one past the
    // signed maximum, although the last dimension makes the total 0 and matches the empty range.
    // In the overlap case "b" keeps its 12 bytes at [4, 16) and shares [4, 8) with "a".
    return {
        {"Empty", "", "shorter than its header length"},
        {"TruncatedInTheLength", good.substr(0, 5), "shorter than its header length"},
        {"TruncatedInTheHeader", good.substr(0, 8 + header.size() / 2), "exceeds the file"},
        {"TruncatedInTheData", good.substr(0, good.size() - 3), "outside the file"},
        {"HugeHeaderLength", fileBytes(header, kData, uint64_t(1) << 62), "exceeds the file"},
        {"HeaderNotJson", fileBytes(std::string("{\"a\": [1, 2"), kData, 11), "not a JSON object"},
        {"HeaderNotAnObject", fileBytes(nlohmann::json::array({1, 2}), kData), "not a JSON object"},
        {"EntryWithoutOffsets", fileBytes(nlohmann::json{{"a", {{"dtype", "F16"}, {"shape", {2}}}}}, kData),
         "lacks its dtype, shape or data_offsets"},
        {"UnknownType", fileBytes(with(goodHeader(), "a", "dtype", "Q4"), kData), "unknown dtype Q4"},
        {"SizeNotOfItsShape", fileBytes(with(goodHeader(), "a", "shape", {3, 2}), kData), "not what its shape needs"},
        {"NegativeDimension", fileBytes(with(goodHeader(), "a", "shape", {-2, 2}), kData), "non-negative"},
        {"ShapeThatOverflows",
         fileBytes(with(goodHeader(), "a", "shape", {uint64_t(1) << 40, uint64_t(1) << 40}), kData),
         "not what its shape needs"},
        // No bytes, but more elements than a signed 64-bit count holds.
        {"ElementCountThatOverflowsWithAZeroDimension",
         fileBytes(with(with(with(goodHeader(), "a", "dtype", "U8"), "a", "shape",
                             {uint64_t(1) << 31, uint64_t(1) << 32, 0}),
                        "a", "data_offsets", {0, 0}),
                   kData),
         "not what its shape needs"},
        {"OffsetsReversed", fileBytes(with(goodHeader(), "b", "data_offsets", {20, 8}), kData), "outside the file"},
        {"OverlappingTensors",
         fileBytes(with(with(goodHeader(), "b", "data_offsets", {4, 16}), "b", "shape", {3}), kData), "overlap"},
    };
}

INSTANTIATE_TEST_SUITE_P(Damage, SafetensorsDamageTest, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) { return info.param.name; });

TEST(SafetensorsModelTest, ATruncatedWeightFileFailsTheLoad)
{
    whisper::test::TempFolder folder;
    test::writeModelFolder(folder.path(), test::tinyShape(test::Family::Qwen3));
    const auto path = folder.file("model.safetensors");
    // The length field and header stay as written, so they promise more bytes than the file still
    // has. The file must be longer than 1000 bytes for the subtraction to make sense.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1000);
    EXPECT_THROW(LanguageModel::load(folder.path(), LoadOptions{2}), ModelError);
}

TEST(SafetensorsModelTest, AMissingTensorIsNamed)
{
    whisper::test::TempFolder folder;
    auto shape = test::tinyShape(test::Family::Llama);
    // Sharding must be set before the folder is written, because it makes the writer produce the
    // second weight file that is removed below.
    shape.sharded = true;
    test::writeModelFolder(folder.path(), shape);
    std::filesystem::remove(folder.file("model-00002-of-00002.safetensors"));
    try {
        LanguageModel::load(folder.path(), LoadOptions{2});
        FAIL() << "no error";
    } catch (const ModelError& error) {
        // The error is expected to name the absent file, not one of the tensors in it.
        EXPECT_NE(std::string(error.what()).find("model-00002-of-00002.safetensors"), std::string::npos)
            << error.what();
    }
}

TEST(SafetensorsModelTest, AMissingConfigurationOrTokenizerIsNamed)
{
    for (const char* file : {"config.json", "tokenizer.json"}) {
        // Each pass writes a new folder, so exactly one file is absent at a time.
        whisper::test::TempFolder folder;
        test::writeModelFolder(folder.path(), test::tinyShape(test::Family::Qwen3));
        std::filesystem::remove(folder.file(file));
        try {
            LanguageModel::load(folder.path(), LoadOptions{1});
            // This returns from the whole test, so a load that succeeds without the first file
            // leaves the second untried.
            FAIL() << "no error without " << file;
        } catch (const ModelError& error) {
            EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
        }
    }
}

} // namespace
