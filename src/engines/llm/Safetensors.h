#pragma once

#include "engines/core/MappedFile.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace llm {

/// Element types of the safetensors format that the runtime reads.
enum class DType { F32, F16, BF16, U32, Other };

/// One tensor of a mapped safetensors file: its element type, its shape
/// (outermost first, row-major) and its bytes, which lie inside the mapping and
/// need not be aligned.
struct TensorView
{
    std::string name;
    DType dtype = DType::Other;
    std::string dtypeName;
    std::vector<int64_t> shape;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    const core::MappedFile* file = nullptr;
    size_t fileOffset = 0;

    int64_t elements() const;
    /// Drops the tensor's pages from memory once its contents have been copied.
    void release() const;
};

/// The tensors of a model folder, from one safetensors file or from the shards
/// that model.safetensors.index.json names. Every header is checked before it
/// is trusted: a truncated or malformed file throws ModelError naming the file.
///
/// A file is 8 bytes of little-endian header length N, N bytes of JSON
/// {"__metadata__": {...}, name: {"dtype", "shape", "data_offsets": [begin, end]}},
/// then the data; offsets count from byte 8 + N.
class TensorFiles
{
public:
    /// Reads the weight files of a model folder.
    static TensorFiles openFolder(const std::filesystem::path& folder);
    /// Reads one safetensors file.
    static TensorFiles openFile(const std::filesystem::path& file);

    const TensorView* find(const std::string& name) const;
    /// Like find, but a missing tensor throws ModelError.
    const TensorView& get(const std::string& name) const;
    const std::map<std::string, TensorView>& tensors() const { return m_tensors; }
    /// Total bytes of the mapped files.
    uint64_t fileBytes() const;
    /// Throws ModelError when a mapped file changed or could no longer be
    /// read since it was opened (see core::MappedFile): whatever was copied
    /// from it is not to be trusted.
    void checkUnchanged() const;

private:
    void addFile(const std::filesystem::path& path);
    /// Checks a file's header and adds its tensors.
    void readHeader(const core::MappedFile& file);

    std::vector<std::unique_ptr<core::MappedFile>> m_files;
    std::map<std::string, TensorView> m_tensors;
};

/// Copies a float tensor (F32, F16 or BF16) of `expected` elements into floats;
/// any other type or size throws ModelError.
std::vector<float> readFloats(const TensorView& tensor, int64_t expected);

} // namespace llm
