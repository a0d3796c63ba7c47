#include "support/ModelFileWriter.h"
#include "support/TempFolder.h"

#include "engines/core/HalfFloat.h"
#include "engines/whisper/ModelFile.h"
#include "engines/whisper/RowKernels.h"
#include "engines/whisper/WhisperModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numeric>

using namespace whisper;
using whisper::test::ModelFileWriter;
using whisper::test::TempFolder;

namespace {

HyperParameters smallHeader()
{
    return HyperParameters{51865, 100, 32, 4, 1, 64, 32, 4, 1, 2, 1};
}

/// A file with a header, two mel filters, three tokens and the given tensors.
ModelFileWriter fileWith(const std::function<void(ModelFileWriter&)>& tensors)
{
    ModelFileWriter w;
    w.header(smallHeader());
    w.melFilters(2, 3, {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f});
    w.vocabulary({"a", " be", ""});
    tensors(w);
    return w;
}

void putHalf(std::vector<uint8_t>& out, uint16_t h)
{
    out.push_back(uint8_t(h));
    out.push_back(uint8_t(h >> 8));
}

// Codes 0..31 in an order that sets every nibble and every high bit somewhere.
std::vector<int> blockCodes(int top)
{
    std::vector<int> q(32);
    for (int i = 0; i < 32; ++i)
        q[size_t(i)] = (i * 7 + 3) % (top + 1);
    return q;
}

/// Packs 32 codes per the published layout: byte j holds element j (low
/// nibble) and element j + 16 (high nibble); bit j of qh is element j's fifth bit.
void packNibbles(const std::vector<int>& q, std::vector<uint8_t>& out, bool withHighBits)
{
    if (withHighBits) {
        uint32_t qh = 0;
        for (int i = 0; i < 32; ++i)
            qh |= uint32_t((q[size_t(i)] >> 4) & 1) << i;
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(qh >> (8 * b)));
    }
    for (int j = 0; j < 16; ++j)
        out.push_back(uint8_t((q[size_t(j)] & 0x0f) | ((q[size_t(j + 16)] & 0x0f) << 4)));
}

struct BlockCase
{
    const char* name;
    TensorType type;
    int top;      // largest code
    int offset;   // subtracted before scaling
    bool hasMin;
    bool highBits;
};

class BlockLayoutTest : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(BlockLayoutTest, DequantisesExactlyPerTheBlockLayout)
{
    const BlockCase c = GetParam();
    const float d = 0.5f, m = -1.25f; // both exact in half precision
    std::vector<uint8_t> data;
    std::vector<float> expected;
    for (int block = 0; block < 2; ++block) {
        const float scale = d * float(block + 1);
        const std::vector<int> q = blockCodes(c.top);
        putHalf(data, core::floatToHalf(scale));
        if (c.hasMin)
            putHalf(data, core::floatToHalf(m));
        if (c.type == TensorType::Q8_0) {
            for (int i = 0; i < 32; ++i)
                data.push_back(uint8_t(int8_t(q[size_t(i)] - 128)));
        } else {
            packNibbles(q, data, c.highBits);
        }
        for (int i = 0; i < 32; ++i)
            expected.push_back(float(q[size_t(i)] - c.offset) * scale + (c.hasMin ? m : 0.0f));
    }
    ASSERT_EQ(data.size(), 2 * blockBytes(c.type));

    TempFolder folder;
    fileWith([&](ModelFileWriter& w) { w.rawTensor("probe", int32_t(c.type), {64}, data); }).save(folder.file("m.bin"));
    const ModelFile file = ModelFile::read(folder.file("m.bin"));
    const StoredTensor& t = file.tensors.at("probe");
    EXPECT_EQ(t.type, c.type);
    std::vector<float> values(64);
    dequantizeRow(t.type, t.data, values.data(), 64);
    EXPECT_EQ(values, expected);

    // The vector kernel reads the same layout.
    std::vector<float> x(64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(i % 5) - 2.0f;
    const float reference = std::inner_product(expected.begin(), expected.end(), x.begin(), 0.0f);
    EXPECT_NEAR(kernels::dotRow(t.type, t.data, x.data(), 64), reference, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(AllBlockTypes, BlockLayoutTest,
                         ::testing::Values(BlockCase{"q4_0", TensorType::Q4_0, 15, 8, false, false},
                                           BlockCase{"q4_1", TensorType::Q4_1, 15, 0, true, false},
                                           BlockCase{"q5_0", TensorType::Q5_0, 31, 16, false, true},
                                           BlockCase{"q5_1", TensorType::Q5_1, 31, 0, true, true},
                                           BlockCase{"q8_0", TensorType::Q8_0, 255, 128, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelFileTest, TensorsAreUsedWhereTheFileMapsThemAtAnyOffset)
{
    // Names of one, two and three bytes move the data off four-byte boundaries.
    std::vector<float> values(32);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin(float(i)) * 3.0f;
    const std::vector<float> floatValues(values.begin(), values.begin() + 19); // a row with a tail
    TempFolder folder;
    fileWith([&](ModelFileWriter& w) {
        w.tensor("a", TensorType::F32, {19}, floatValues);
        w.tensor("bb", TensorType::F16, {19}, floatValues);
        w.tensor("ccc", TensorType::Q5_0, {32}, values);
    }).save(folder.file("m.bin"));
    const ModelFile file = ModelFile::read(folder.file("m.bin"));
    ASSERT_TRUE(file.mapping);
    const uint8_t* begin = file.mapping->data();
    const uint8_t* end = begin + file.mapping->size();

    bool offBoundary = false;
    for (const auto& [name, t] : file.tensors) {
        SCOPED_TRACE(name);
        EXPECT_GE(t.data, begin);
        EXPECT_LE(t.data + t.bytes, end);
        offBoundary = offBoundary || reinterpret_cast<uintptr_t>(t.data) % 4 != 0;
        // The vector kernels read them in place as the portable form does.
        const int64_t n = t.elements();
        std::vector<float> expected(static_cast<size_t>(n)), expanded(static_cast<size_t>(n));
        dequantizeRow(t.type, t.data, expected.data(), n);
        kernels::expandRow(t.type, t.data, expanded.data(), n);
        EXPECT_EQ(expanded, expected);
        const std::vector<float> x(values.rbegin(), values.rbegin() + n);
        EXPECT_NEAR(kernels::dotRow(t.type, t.data, x.data(), n),
                    std::inner_product(expected.begin(), expected.end(), x.begin(), 0.0f), 1e-4f);
    }
    EXPECT_TRUE(offBoundary);
}

TEST(ModelFileTest, ReadsHeaderFiltersVocabularyAndFloatTensors)
{
    const std::vector<uint16_t> halves = {0x3c00, 0xc000, 0x3555, 0x0001, 0x7bff, 0x8000, 0x0400, 0x7c00};
    const std::vector<float> halfValues = {1.0f, -2.0f, 0.333251953125f, 5.9604644775390625e-08f, 65504.0f, -0.0f,
                                           6.103515625e-05f, INFINITY};
    std::vector<uint8_t> halfBytes;
    for (uint16_t h : halves)
        putHalf(halfBytes, h);
    const std::vector<float> floats = {1.5f, -3.25f, 1e-30f, 7.0f, 0.0f, -0.125f};

    TempFolder folder;
    fileWith([&](ModelFileWriter& w) {
        w.rawTensor("halves", 1, {8}, halfBytes);
        w.tensor("floats", TensorType::F32, {3, 2}, floats);
    }).save(folder.file("m.bin"));
    const ModelFile file = ModelFile::read(folder.file("m.bin"));

    EXPECT_EQ(file.hparams.nVocab, 51865);
    EXPECT_EQ(file.hparams.nAudioCtx, 100);
    EXPECT_EQ(file.hparams.nMels, 2);
    EXPECT_EQ(file.hparams.ftype, 1);
    EXPECT_EQ(file.melFilters.nMel, 2);
    EXPECT_EQ(file.melFilters.nFft, 3);
    EXPECT_EQ(file.melFilters.weights, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f}));
    EXPECT_EQ(file.vocabulary, (std::vector<std::string>{"a", " be", ""}));

    const StoredTensor& h = file.tensors.at("halves");
    std::vector<float> decoded(8);
    dequantizeRow(h.type, h.data, decoded.data(), 8);
    EXPECT_EQ(decoded, halfValues);
    kernels::expandRow(h.type, h.data, decoded.data(), 8);
    EXPECT_EQ(decoded, halfValues);

    const StoredTensor& f = file.tensors.at("floats");
    EXPECT_EQ(f.nDims, 2);
    EXPECT_EQ(f.ne[0], 3);
    EXPECT_EQ(f.ne[1], 2);
    std::vector<float> read(6);
    dequantizeRow(f.type, f.data, read.data(), 6);
    EXPECT_EQ(read, floats);
}

// ---- truncated and corrupted files ------------------------------------------

ModelFileWriter validSmallFile()
{
    return fileWith([](ModelFileWriter& w) {
        w.tensor("a.weight", TensorType::F16, {32, 2}, std::vector<float>(64, 0.25f));
        w.tensor("b.weight", TensorType::Q5_0, {64}, std::vector<float>(64, -1.0f));
    });
}

TEST(ModelFileTest, EveryTruncationIsAClearError)
{
    const std::vector<uint8_t> full = validSmallFile().data();
    const size_t afterVocabulary = fileWith([](ModelFileWriter&) {}).data().size();
    TempFolder folder;
    const auto path = folder.file("cut.bin");
    for (size_t length = 0; length < full.size(); ++length) {
        ModelFileWriter cut;
        cut.bytes(full.data(), length);
        cut.save(path);
        if (length == afterVocabulary) {
            // A cut between records leaves a well-formed file; the model check rejects it.
            EXPECT_TRUE(ModelFile::read(path).tensors.empty());
            EXPECT_THROW(WhisperModel::load(path), ModelFileError);
            continue;
        }
        if (length == afterVocabulary + 12 + 4 * 2 + 8 + 64 * 2) {
            EXPECT_EQ(ModelFile::read(path).tensors.size(), 1u);
            continue;
        }
        EXPECT_THROW(ModelFile::read(path), ModelFileError) << "cut at " << length << " of " << full.size();
    }
    ModelFileWriter whole;
    whole.bytes(full.data(), full.size());
    whole.save(path);
    EXPECT_EQ(ModelFile::read(path).tensors.size(), 2u);
}

TEST(ModelFileTest, TruncatedModelFailsToLoadAtEveryCut)
{
    TempFolder folder;
    whisper::test::RandomModelRecipe recipe;
    recipe.hparams = whisper::test::tinyTestDimensions();
    recipe.matrixType = TensorType::Q4_1;
    const uint64_t size = whisper::test::writeRandomModel(folder.file("full.bin"), recipe);
    std::ifstream in(folder.file("full.bin"), std::ios::binary);
    std::vector<char> bytes(size);
    in.read(bytes.data(), std::streamsize(size));
    for (int step = 0; step < 40; ++step) {
        const uint64_t length = size * uint64_t(step) / 40 + uint64_t(step % 7);
        std::ofstream(folder.file("cut.bin"), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(length));
        EXPECT_THROW(WhisperModel::load(folder.file("cut.bin")), ModelFileError) << "cut at " << length;
    }
}

struct CorruptionCase
{
    const char* name;
    std::function<ModelFileWriter()> build;
    const char* message; // part of the error text
};

ModelFileWriter withHeader(const std::function<void(HyperParameters&)>& change)
{
    HyperParameters h = smallHeader();
    change(h);
    ModelFileWriter w;
    w.header(h);
    w.melFilters(2, 3, std::vector<float>(6, 1.0f));
    w.vocabulary({"a"});
    return w;
}

ModelFileWriter withTensor(const std::function<void(ModelFileWriter&)>& tensor)
{
    return fileWith(tensor);
}

class CorruptedFileTest : public ::testing::TestWithParam<CorruptionCase>
{
};

TEST_P(CorruptedFileTest, IsRejectedWithAReason)
{
    TempFolder folder;
    GetParam().build().save(folder.file("bad.bin"));
    try {
        ModelFile::read(folder.file("bad.bin"));
        FAIL() << "no error";
    } catch (const ModelFileError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corruptions, CorruptedFileTest,
    ::testing::Values(
        CorruptionCase{"WrongMagic",
                       [] {
                           ModelFileWriter w;
                           w.header(smallHeader(), 0x46554747);
                           return w;
                       },
                       "wrong magic"},
        CorruptionCase{"NegativeVocabulary", [] { return withHeader([](HyperParameters& h) { h.nVocab = -5; }); }, "n_vocab"},
        CorruptionCase{"ZeroLayers", [] { return withHeader([](HyperParameters& h) { h.nAudioLayer = 0; }); }, "n_audio_layer"},
        // Sizes beyond every published model.
        CorruptionCase{"HugeAudioContext", [] { return withHeader([](HyperParameters& h) { h.nAudioCtx = 60000; }); },
                       "n_audio_ctx of 60000"},
        CorruptionCase{"HugeTextContext", [] { return withHeader([](HyperParameters& h) { h.nTextCtx = 449; }); },
                       "n_text_ctx of 449"},
        CorruptionCase{"HugeVocabulary", [] { return withHeader([](HyperParameters& h) { h.nVocab = 1 << 19; }); },
                       "n_vocab"},
        CorruptionCase{"ManyLayers", [] { return withHeader([](HyperParameters& h) { h.nTextLayer = 33; }); },
                       "n_text_layer"},
        CorruptionCase{"ManyMelBins", [] { return withHeader([](HyperParameters& h) { h.nMels = 129; }); }, "n_mels"},
        CorruptionCase{"HugeMelFilters",
                       [] {
                           ModelFileWriter w;
                           w.header(smallHeader());
                           w.int32(1000);
                           w.int32(20000);
                           return w;
                       },
                       "mel filter length"},
        CorruptionCase{"VocabularyLargerThanNVocab",
                       [] {
                           ModelFileWriter w;
                           w.header(smallHeader());
                           w.melFilters(2, 3, std::vector<float>(6, 1.0f));
                           w.int32(60000);
                           return w;
                       },
                       "vocabulary of 60000"},
        CorruptionCase{"TokenLongerThanTheFile",
                       [] {
                           ModelFileWriter w;
                           w.header(smallHeader());
                           w.melFilters(2, 3, std::vector<float>(6, 1.0f));
                           w.int32(1);
                           w.int32(0x7fffffff);
                           w.bytes("abc", 3);
                           return w;
                       },
                       "truncated in token 0"},
        CorruptionCase{"FiveDimensions",
                       [] { return withTensor([](ModelFileWriter& w) { w.rawTensor("t", 0, {1, 1, 1, 1, 1}, {0, 0, 0, 0}); }); },
                       "5 dimensions"},
        CorruptionCase{"RetiredElementType",
                       [] { return withTensor([](ModelFileWriter& w) { w.rawTensor("t", 4, {32}, std::vector<uint8_t>(20)); }); },
                       "element type 4"},
        CorruptionCase{"ZeroDimension",
                       [] { return withTensor([](ModelFileWriter& w) { w.rawTensor("t", 0, {0}, {}); }); },
                       "dimension of 0"},
        CorruptionCase{"EmptyName",
                       [] { return withTensor([](ModelFileWriter& w) { w.rawTensor("", 0, {1}, {0, 0, 0, 0}); }); },
                       "name of length 0"},
        CorruptionCase{"PartialBlock",
                       [] { return withTensor([](ModelFileWriter& w) { w.rawTensor("t", 8, {16}, std::vector<uint8_t>(34)); }); },
                       "whole q8_0 blocks"},
        CorruptionCase{"ElementCountOverflow",
                       [] {
                           return withTensor([](ModelFileWriter& w) {
                               w.rawTensor("t", 0, {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}, {});
                           });
                       },
                       "too large"},
        CorruptionCase{"DataPastTheEnd",
                       [] { return withTensor([](ModelFileWriter& w) { w.rawTensor("t", 0, {1000}, std::vector<uint8_t>(400)); }); },
                       "truncated in the data of tensor t"},
        CorruptionCase{"DuplicateTensor",
                       [] {
                           return withTensor([](ModelFileWriter& w) {
                               w.tensor("t", TensorType::F32, {1}, {1.0f});
                               w.tensor("t", TensorType::F32, {1}, {2.0f});
                           });
                       },
                       "twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelFileTest, MissingFileIsAnError)
{
    EXPECT_THROW(ModelFile::read("/nonexistent/ggml-tiny.bin"), ModelFileError);
}

TEST(ModelFileTest, ModelChecksTheArchitecture)
{
    TempFolder folder;
    whisper::test::RandomModelRecipe recipe;
    recipe.hparams = whisper::test::tinyTestDimensions();
    whisper::test::writeRandomModel(folder.file("ok.bin"), recipe);
    EXPECT_NO_THROW(WhisperModel::load(folder.file("ok.bin")));

    // One encoder layer more than the file holds: its tensors are missing.
    recipe.hparams.nAudioLayer = 3;
    whisper::test::ModelFileWriter header;
    whisper::test::writeRandomModel(folder.file("bad.bin"), recipe);
    auto bytes = ModelFile::read(folder.file("bad.bin"));
    bytes.hparams.nAudioLayer = 4;
    try {
        WhisperModel model(std::move(bytes));
        FAIL() << "no error";
    } catch (const ModelFileError& error) {
        EXPECT_NE(std::string(error.what()).find("encoder.blocks.3.attn_ln.weight"), std::string::npos) << error.what();
    }

    // A wider state than the tensors have.
    auto wide = ModelFile::read(folder.file("ok.bin"));
    wide.hparams.nAudioState = wide.hparams.nTextState = 64;
    EXPECT_THROW(WhisperModel model(std::move(wide)), ModelFileError);

    // A vocabulary too small for the special tokens.
    auto small = ModelFile::read(folder.file("ok.bin"));
    small.hparams.nVocab = 50000;
    EXPECT_THROW(WhisperModel model(std::move(small)), ModelFileError);
}

TEST(ModelFileTest, AWholeModelWithAHugeAudioContextIsRefused)
{
    // Self-consistent: every tensor is there for 3000 audio frames.
    TempFolder folder;
    whisper::test::RandomModelRecipe recipe;
    recipe.hparams = whisper::test::tinyTestDimensions();
    recipe.hparams.nAudioCtx = 3000;
    whisper::test::writeRandomModel(folder.file("long.bin"), recipe);
    try {
        WhisperModel::load(folder.file("long.bin"));
        FAIL() << "the model loaded";
    } catch (const ModelFileError& error) {
        EXPECT_NE(std::string(error.what()).find("n_audio_ctx of 3000"), std::string::npos) << error.what();
    }
}

} // namespace
