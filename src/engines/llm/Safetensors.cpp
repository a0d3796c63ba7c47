/*
 * Maps safetensors files into memory and indexes their tensors by name as views that point
 * straight at the mapped bytes. openFile and openFolder both go through addFile, which maps a
 * file, lets readHeader check and register its entries, and then keeps the mapping in m_files; the
 * views are usable only as long as that mapping lives. Because a mapped file can change on disk,
 * it is tested after its header is read, and checkUnchanged repeats the test for all files on
 * request. readFloats is the one place here where tensor values are copied and converted.
 */
#include "engines/llm/Safetensors.h"

#include "engines/core/HalfFloat.h"
#include "engines/llm/ModelError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

namespace llm {

namespace {

// Bounds the JSON text that a header length can make the parser read.
constexpr uint64_t kMaxHeaderBytes = 100'000'000;

struct TypeInfo
{
    DType type;
    size_t size;
};

// Types listed as DType::Other are known by size alone, so their byte ranges can be checked
// although readFloats refuses them. For an unknown name `info` stays untouched.
bool typeOf(const std::string& name, TypeInfo& info)
{
    static const std::map<std::string, TypeInfo> types{
        {"F32", {DType::F32, 4}},   {"F16", {DType::F16, 2}},    {"BF16", {DType::BF16, 2}},
        {"U32", {DType::U32, 4}},   {"I32", {DType::Other, 4}},  {"U8", {DType::Other, 1}},
        {"I8", {DType::Other, 1}},  {"BOOL", {DType::Other, 1}}, {"U16", {DType::Other, 2}},
        {"I16", {DType::Other, 2}}, {"I64", {DType::Other, 8}},  {"U64", {DType::Other, 8}},
        {"F64", {DType::Other, 8}}, {"F8_E4M3", {DType::Other, 1}}, {"F8_E5M2", {DType::Other, 1}},
    };
    const auto found = types.find(name);
    if (found == types.end())
        return false;
    info = found->second;
    return true;
}

void checkFileUnchanged(const core::MappedFile& file)
{
    if (!file.unchanged())
        throw ModelError("The weight file " + file.path().filename().string() + " " + file.changeDescription()
                         + "; try again to load it anew.");
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what)
{
    throw ModelError("The weight file " + path.filename().string() + " is damaged or not a safetensors file: " + what);
}

/// Reads a JSON integer that must be >= 0.
uint64_t count(const nlohmann::json& value, const std::filesystem::path& path, const std::string& name)
{
    // The parser stores integers without a minus sign as unsigned, so -1 and 2.0 are both refused
    // here.
    if (!value.is_number_unsigned())
        fail(path, "tensor " + name + " has a size that is not a non-negative integer");
    return value.get<uint64_t>();
}

} // namespace

// An empty shape gives 1, a scalar, and a zero dimension gives 0. The product is not checked here;
// for views made by readHeader it is known to fit.
int64_t TensorView::elements() const
{
    int64_t n = 1;
    for (int64_t d : shape)
        n *= d;
    return n;
}

// Lets go of the mapped pages behind this tensor; a view with no file has nothing to release.
void TensorView::release() const
{
    if (file)
        file->release(fileOffset, bytes);
}

TensorFiles TensorFiles::openFile(const std::filesystem::path& file)
{
    TensorFiles files;
    files.addFile(file);
    return files;
}

TensorFiles TensorFiles::openFolder(const std::filesystem::path& folder)
{
    TensorFiles files;
    const auto index = folder / "model.safetensors.index.json";
    // Many tensors name the same shard; the set opens each file once, in name order.
    std::set<std::string> shards;
    if (std::filesystem::exists(index)) {
        std::ifstream in(index);
        // With exceptions turned off, bad JSON comes back as a discarded value and is reported as
        // a ModelError below.
        const auto json = nlohmann::json::parse(in, nullptr, false);
        if (json.is_discarded() || !json.contains("weight_map") || !json["weight_map"].is_object())
            throw ModelError("model.safetensors.index.json is not a valid weight index");
        for (const auto& [tensor, shard] : json["weight_map"].items()) {
            // Shards are looked for directly in the model folder, so a name containing a slash is
            // refused.
            if (!shard.is_string() || shard.get<std::string>().find('/') != std::string::npos)
                throw ModelError("model.safetensors.index.json names an invalid file for " + tensor);
            shards.insert(shard.get<std::string>());
        }
    }
    // Reached without an index, and also when the index maps no tensor at all; the files are then
    // found by name.
    if (shards.empty()) {
        // A folder that cannot be opened gives an empty listing instead of an exception, and ends
        // in the error below.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("model") && name.ends_with(".safetensors"))
                shards.insert(name);
        }
    }
    if (shards.empty())
        throw ModelError("The model folder " + folder.string() + " holds no weight file (model.safetensors)");
    for (const std::string& shard : shards)
        files.addFile(folder / shard);
    return files;
}

void TensorFiles::addFile(const std::filesystem::path& path)
{
    if (!std::filesystem::exists(path))
        throw ModelError("The weight file " + path.filename().string() + " is missing");
    std::unique_ptr<core::MappedFile> file;
    try {
        file = std::make_unique<core::MappedFile>(path);
    } catch (const core::MappedFileError& error) {
        // Translated so that callers have a single exception type to handle for weight files.
        throw ModelError(error.what());
    }
    try {
        readHeader(*file);
    } catch (const ModelError&) {
        checkFileUnchanged(*file); // what was read may be the change, not the file
        throw;
    }
    checkFileUnchanged(*file);
    // The views hold the address of the MappedFile; as it sits on the heap, that address survives
    // growth of m_files and a move of the TensorFiles.
    m_files.push_back(std::move(file));
}

void TensorFiles::readHeader(const core::MappedFile& file)
{
    const std::filesystem::path& path = file.path();
    const uint8_t* bytes = file.data();
    const size_t size = file.size();
    if (size < 8)
        fail(path, "shorter than its header length");
    // The length is little-endian, so it is built from the highest byte down, whatever the host's
    // byte order: the bytes 10 01 followed by six zeros give 0x110, or 272.
    uint64_t headerBytes = 0;
    for (int i = 7; i >= 0; --i)
        headerBytes = (headerBytes << 8) | bytes[i];
    // Written as a subtraction because 8 + headerBytes could wrap around; size is known to be at
    // least 8 here.
    if (headerBytes > kMaxHeaderBytes || headerBytes > size - 8)
        fail(path, "the header length " + std::to_string(headerBytes) + " exceeds the file");
    const auto header = nlohmann::json::parse(bytes + 8, bytes + 8 + headerBytes, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        fail(path, "the header is not a JSON object");
    // The data_offsets of each tensor count from this point, not from the start of the file.
    const size_t dataStart = 8 + headerBytes;
    const uint64_t dataBytes = size - dataStart;

    std::vector<std::pair<uint64_t, uint64_t>> extents;
    for (const auto& [name, entry] : header.items()) {
        if (name == "__metadata__")
            continue;
        if (!entry.is_object() || !entry.contains("dtype") || !entry["dtype"].is_string()
            || !entry.contains("shape") || !entry["shape"].is_array() || !entry.contains("data_offsets")
            || !entry["data_offsets"].is_array() || entry["data_offsets"].size() != 2)
            fail(path, "tensor " + name + " lacks its dtype, shape or data_offsets");
        TensorView view;
        view.name = name;
        view.dtypeName = entry["dtype"].get<std::string>();
        TypeInfo type{};
        if (!typeOf(view.dtypeName, type))
            fail(path, "tensor " + name + " has the unknown dtype " + view.dtypeName);
        view.dtype = type.type;
        // The element count must fit TensorView::elements() as well as the byte count.
        int64_t elements = 1;
        bool overflow = false;
        for (const auto& d : entry["shape"]) {
            const uint64_t dim = count(d, path, name);
            const auto clamped = int64_t(std::min<uint64_t>(dim, uint64_t(INT64_MAX)));
            view.shape.push_back(clamped);
            // The multiplication stands first so that it still runs after an earlier overflow, and
            // the flag stays set once raised: a later dimension of 0 cannot hide an overflow
            // before it.
            overflow = __builtin_mul_overflow(elements, clamped, &elements) || dim > uint64_t(INT64_MAX) || overflow;
        }
        uint64_t expected = 0;
        // An F16 tensor of shape [3, 4] has 12 elements and must span exactly 24 bytes.
        overflow = __builtin_mul_overflow(uint64_t(elements), uint64_t(type.size), &expected) || overflow;
        const uint64_t begin = count(entry["data_offsets"][0], path, name);
        const uint64_t end = count(entry["data_offsets"][1], path, name);
        // The order of the two offsets is tested first, since end - begin is unsigned and would
        // wrap around.
        if (begin > end || end > dataBytes)
            fail(path, "tensor " + name + " lies outside the file (the file may be truncated)");
        if (overflow || end - begin != expected)
            fail(path, "tensor " + name + " holds " + std::to_string(end - begin) + " bytes, not what its shape needs");
        view.data = bytes + dataStart + begin;
        view.bytes = size_t(end - begin);
        view.file = &file;
        view.fileOffset = size_t(dataStart + begin);
        // Empty tensors occupy no bytes, so they are left out of the overlap test.
        if (view.bytes > 0)
            extents.emplace_back(begin, end);
        // The table is shared by all files, so a name that an earlier shard has already registered
        // is refused too.
        if (!m_tensors.emplace(name, std::move(view)).second)
            fail(path, "tensor " + name + " appears twice");
    }
    // Once sorted by start, comparing neighbours is enough, as any overlap shows up between some
    // adjacent pair. The ranges (0, 24) and (24, 40) may touch; (0, 24) and (16, 40) fail. Gaps
    // are accepted.
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); ++i)
        if (extents[i].first < extents[i - 1].second)
            fail(path, "two tensors overlap");
}

// Returns null for an absent name, which suits optional tensors; get() throws instead, for
// required ones.
const TensorView* TensorFiles::find(const std::string& name) const
{
    const auto found = m_tensors.find(name);
    return found == m_tensors.end() ? nullptr : &found->second;
}

const TensorView& TensorFiles::get(const std::string& name) const
{
    if (const TensorView* view = find(name))
        return *view;
    throw ModelError("The weights lack the tensor " + name);
}

// Adds up whole file sizes, headers included, so the sum exceeds the bytes of the tensors.
uint64_t TensorFiles::fileBytes() const
{
    uint64_t total = 0;
    for (const auto& file : m_files)
        total += file->size();
    return total;
}

// Throws at the first file found changed.
void TensorFiles::checkUnchanged() const
{
    for (const auto& file : m_files)
        checkFileUnchanged(*file);
}

// Compares the number of elements, not the shape: [2, 8] passes where 16 are expected. The result
// is a copy that no longer depends on the mapping.
std::vector<float> readFloats(const TensorView& tensor, int64_t expected)
{
    if (tensor.elements() != expected)
        throw ModelError("The tensor " + tensor.name + " has " + std::to_string(tensor.elements())
                         + " elements where the configuration needs " + std::to_string(expected));
    std::vector<float> out(static_cast<size_t>(expected));
    for (int64_t i = 0; i < expected; ++i) {
        // The header can have any length, so tensor data may start at an odd address; the values
        // are copied out bytewise for that reason.
        const uint8_t* p = tensor.data + i * (tensor.dtype == DType::F32 ? 4 : 2);
        if (tensor.dtype == DType::F32) {
            std::memcpy(&out[size_t(i)], p, 4);
        } else {
            uint16_t half;
            std::memcpy(&half, p, 2);
            if (tensor.dtype == DType::F16)
                out[size_t(i)] = core::halfToFloat(half);
            else if (tensor.dtype == DType::BF16)
                out[size_t(i)] = core::bfloat16ToFloat(half);
            else
                throw ModelError("The tensor " + tensor.name + " has the type " + tensor.dtypeName
                                 + " where a float type is needed");
        }
    }
    return out;
}

} // namespace llm
