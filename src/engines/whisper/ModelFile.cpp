/*
 * Parses a mapped model file from front to back into a ModelFile. One BoundedReader passes through
 * the header, mel filters, vocabulary and tensors in turn, and its position only moves forward, so
 * the order of the reads is the file format itself. Filters and tokens are copied out, while
 * tensors keep pointers into the mapping. A parse failure is a ModelFileError, but
 * ModelFile::read() checks the mapping after success and failure alike, so a file altered
 * meanwhile is reported as changed instead.
 */
#include "engines/whisper/ModelFile.h"

#include <cstring>
#include <limits>

namespace whisper {

namespace {

constexpr int32_t kMaxNameLength = 1024;
constexpr int64_t kMaxDimension = int64_t(1) << 31;
// Caps a tensor's element count so that the int64 product in readTensor() cannot overflow.
constexpr int64_t kMaxElements = int64_t(1) << 40;

/// Reads little-endian values from a mapped file and refuses any read that
/// would go past its end.
class BoundedReader
{
public:
    BoundedReader(const core::MappedFile& file)
        : m_path(file.path().string())
        , m_data(file.data())
        , m_size(file.size())
        , m_remaining(file.size())
    {
    }

    uint64_t remaining() const { return m_remaining; }
    uint64_t size() const { return m_size; }
    uint64_t offset() const { return m_size - m_remaining; }

    /// The next `count` bytes where they are, skipped over.
    const uint8_t* take(uint64_t count, const std::string& what)
    {
        // Comparing with what remains, rather than adding to an offset, means a huge count cannot
        // wrap around. A refused read does not advance, so the message gives the byte where the
        // field begins.
        if (count > m_remaining)
            fail("is truncated in " + what);
        const uint8_t* bytes = m_data + offset();
        m_remaining -= count;
        return bytes;
    }

    void readBytes(void* out, uint64_t count, const std::string& what)
    {
        const uint8_t* bytes = take(count, what);
        // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
        if (count > 0)
            std::memcpy(out, bytes, count);
    }

    int32_t readInt(const std::string& what)
    {
        uint8_t bytes[4];
        readBytes(bytes, 4, what);
        // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
        // shifts into a sign bit and the host's byte order does not matter.
        return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16
                       | uint32_t(bytes[3]) << 24);
    }

    [[noreturn]] void fail(const std::string& problem) const
    {
        throw ModelFileError("The model file " + m_path + " " + problem + " (at byte " + std::to_string(offset())
                             + ")");
    }

private:
    std::string m_path;
    // Not owned: the mapping must outlive the reader.
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    // The only state that changes; offset() is derived from it.
    uint64_t m_remaining = 0;
};

// Accepts 1 to `maximum`. The value has already been consumed when it is refused, so the reported
// offset lies just behind it.
int32_t readPositive(BoundedReader& reader, const char* name, int32_t maximum)
{
    const int32_t value = reader.readInt(name);
    if (value <= 0 || value > maximum)
        reader.fail(std::string("has an impossible ") + name + " of " + std::to_string(value));
    return value;
}

// The bounds are the largest values of the published models (large-v3: a
// 51866-token vocabulary, 1500 audio frames, 1280 wide, 32 layers of 20
// heads, 128 mel bins; 448 text positions). A file claiming more would make
// loading take gigabytes and windows never end.
HyperParameters readHyperParameters(BoundedReader& reader)
{
    HyperParameters h;
    h.nVocab = readPositive(reader, "n_vocab", 51866);
    h.nAudioCtx = readPositive(reader, "n_audio_ctx", 1500);
    h.nAudioState = readPositive(reader, "n_audio_state", 1280);
    h.nAudioHead = readPositive(reader, "n_audio_head", 20);
    h.nAudioLayer = readPositive(reader, "n_audio_layer", 32);
    h.nTextCtx = readPositive(reader, "n_text_ctx", 448);
    h.nTextState = readPositive(reader, "n_text_state", 1280);
    h.nTextHead = readPositive(reader, "n_text_head", 20);
    h.nTextLayer = readPositive(reader, "n_text_layer", 32);
    h.nMels = readPositive(reader, "n_mels", 128);
    h.ftype = reader.readInt("ftype");
    // Zero is a valid ftype, which is why readPositive() is not used here.
    if (h.ftype < 0)
        reader.fail("has an impossible ftype of " + std::to_string(h.ftype));
    return h;
}

MelFilterBank readMelFilters(BoundedReader& reader)
{
    MelFilterBank bank;
    bank.nMel = readPositive(reader, "mel filter count", 1 << 10);
    bank.nFft = readPositive(reader, "mel filter length", 1 << 14);
    const uint64_t count = uint64_t(bank.nMel) * uint64_t(bank.nFft);
    // Checked before the allocation: the two limits alone would still allow 1024 x 16384 floats,
    // or 64 MB, for a tiny corrupt file.
    if (count * 4 > reader.remaining())
        reader.fail("is truncated in the mel filters");
    bank.weights.resize(count);
    // The floats are copied as raw bytes, which relies on a little-endian host.
    reader.readBytes(bank.weights.data(), count * 4, "the mel filters");
    return bank;
}

std::vector<std::string> readVocabulary(BoundedReader& reader, int32_t nVocab)
{
    const int32_t count = reader.readInt("the vocabulary size");
    if (count < 0 || count > nVocab)
        reader.fail("has a vocabulary of " + std::to_string(count) + " tokens for n_vocab "
                    + std::to_string(nVocab));
    std::vector<std::string> tokens;
    tokens.resize(size_t(count));
    for (int32_t id = 0; id < count; ++id) {
        // Taken as unsigned, so a length of -1 becomes 4294967295 and has to fit in the remaining
        // bytes before the string is resized.
        const uint32_t length = uint32_t(reader.readInt("the vocabulary"));
        if (length > reader.remaining())
            reader.fail("is truncated in token " + std::to_string(id));
        tokens[size_t(id)].resize(length);
        reader.readBytes(tokens[size_t(id)].data(), length, "the vocabulary");
    }
    return tokens;
}

std::pair<std::string, StoredTensor> readTensor(BoundedReader& reader)
{
    StoredTensor tensor;
    tensor.nDims = reader.readInt("a tensor header");
    const int32_t nameLength = reader.readInt("a tensor header");
    const int32_t typeCode = reader.readInt("a tensor header");
    if (tensor.nDims < 1 || tensor.nDims > 4)
        reader.fail("has a tensor with " + std::to_string(tensor.nDims) + " dimensions");
    if (nameLength < 1 || nameLength > kMaxNameLength)
        reader.fail("has a tensor name of length " + std::to_string(nameLength));
    const auto type = tensorTypeFromCode(typeCode);
    if (!type)
        reader.fail("has a tensor of unsupported element type " + std::to_string(typeCode));
    tensor.type = *type;
    // Dimensions the file does not give keep their default of 1, so the code below can treat every
    // tensor as having four.
    for (int i = 0; i < tensor.nDims; ++i) {
        const int32_t dimension = reader.readInt("a tensor's dimensions");
        if (dimension < 1 || dimension >= kMaxDimension)
            reader.fail("has a tensor dimension of " + std::to_string(dimension));
        tensor.ne[size_t(i)] = dimension;
    }
    std::string name(size_t(nameLength), '\0');
    reader.readBytes(name.data(), uint64_t(nameLength), "a tensor name");

    int64_t elements = 1;
    for (int64_t dimension : tensor.ne) {
        // Dividing the limit tests the product before it is formed. Each dimension is at least 1
        // here, so the division is defined.
        if (elements > kMaxElements / dimension)
            reader.fail("has a tensor " + name + " that is too large");
        elements *= dimension;
    }
    // Quantised rows are stored in whole blocks: with blocks of 32 elements, a row of 384 passes
    // and one of 400 is refused.
    if (tensor.ne[0] % blockElements(tensor.type) != 0)
        reader.fail("has a tensor " + name + " whose rows are not whole " + tensorTypeName(tensor.type) + " blocks");
    // Bytes of one row times the number of rows; dimensions of {384, 1536} make 1536 rows of 384
    // elements.
    const uint64_t bytes = rowBytes(tensor.type, tensor.ne[0]) * uint64_t(elements / tensor.ne[0]);
    if (bytes > reader.remaining())
        reader.fail("is truncated in the data of tensor " + name);
    tensor.data = reader.take(bytes, "the data of tensor " + name);
    tensor.bytes = bytes;
    return {std::move(name), std::move(tensor)};
}

std::unique_ptr<const core::MappedFile> mapped(const std::filesystem::path& path)
{
    try {
        return std::make_unique<const core::MappedFile>(path);
    } catch (const core::MappedFileError& error) {
        // Translated so that callers see an unreadable file and a malformed one as the same
        // exception type.
        throw ModelFileError(std::string("Cannot read the model file: ") + error.what());
    }
}

void readContents(ModelFile& file)
{
    BoundedReader reader(*file.mapping);
    file.fileBytes = reader.size();
    if (uint32_t(reader.readInt("the magic number")) != ModelFile::kMagic)
        reader.fail("is not a Whisper model in the ggml format (wrong magic number)");
    file.hparams = readHyperParameters(reader);
    file.melFilters = readMelFilters(reader);
    file.vocabulary = readVocabulary(reader, file.hparams.nVocab);
    // The format holds no tensor count, so only the end of the file stops the loop. A single stray
    // byte at the end is taken for another header and fails as truncated.
    while (reader.remaining() > 0) {
        auto [name, tensor] = readTensor(reader);
        // Tested first because emplace() would silently keep the earlier tensor and drop this one.
        if (file.tensors.count(name))
            reader.fail("holds the tensor " + name + " twice");
        file.tensors.emplace(std::move(name), std::move(tensor));
    }
}

} // namespace

void ModelFileChangedError::throwIfChanged(const core::MappedFile& mapping)
{
    if (!mapping.unchanged())
        throw ModelFileChangedError("The speech model file " + mapping.path().filename().string() + " "
                                    + mapping.changeDescription() + "; try again to load it anew.");
}

ModelFile ModelFile::read(const std::filesystem::path& path)
{
    ModelFile file;
    // Stored before parsing because the tensors point into it. Moving the ModelFile moves only the
    // owning pointer, so those addresses stay valid after the return.
    file.mapping = mapped(path);
    try {
        readContents(file);
    } catch (const ModelFileError&) {
        // What was read may be the change, not the file: say so, and keep it.
        ModelFileChangedError::throwIfChanged(*file.mapping);
        throw;
    }
    // A parse can succeed on bytes that changed midway, so success needs this check too.
    ModelFileChangedError::throwIfChanged(*file.mapping);
    return file;
}

} // namespace whisper
