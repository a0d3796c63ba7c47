#pragma once

#include "engines/core/MappedFile.h"
#include "engines/whisper/TensorType.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace whisper {

/// A model file that cannot be used: missing, truncated, malformed, or not of
/// the expected architecture. what() says which and where.
class ModelFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The model file changed or could no longer be read while it was mapped
/// (see core::MappedFile): what was computed from it is not to be trusted.
/// Not a ModelFileError: the file on disk may be good, and another load tells.
class ModelFileChangedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    /// Throws when `mapping` no longer holds what was loaded.
    static void throwIfChanged(const core::MappedFile& mapping);
};

/// The eleven integers after the magic, in file order.
struct HyperParameters
{
    int32_t nVocab = 0;
    int32_t nAudioCtx = 0;
    int32_t nAudioState = 0;
    int32_t nAudioHead = 0;
    int32_t nAudioLayer = 0;
    int32_t nTextCtx = 0;
    int32_t nTextState = 0;
    int32_t nTextHead = 0;
    int32_t nTextLayer = 0;
    int32_t nMels = 0;
    int32_t ftype = 0; // weight type of the file; quantised files add 1000 x format version
};

/// The mel filter bank stored in the file: nMel rows of nFft weights.
struct MelFilterBank
{
    int32_t nMel = 0;
    int32_t nFft = 0;
    std::vector<float> weights;
};

/// One tensor as stored: element type, dimensions fastest first (ne[0] is the
/// length of a row), and its bytes where the file's mapping has them (at any
/// offset: the format aligns nothing).
struct StoredTensor
{
    TensorType type = TensorType::F32;
    int nDims = 0;
    std::array<int64_t, 4> ne{1, 1, 1, 1};
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;

    int64_t elements() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
};

/// The contents of a Whisper model file in the ggml format:
///   magic 0x67676d6c ("ggml"), eleven int32 hyper-parameters,
///   the mel filters (int32 n_mel, int32 n_fft, n_mel x n_fft float32),
///   the vocabulary (int32 count, then per token an int32 length and its bytes),
///   then tensors to the end of the file, each as int32 n_dims, int32 name length,
///   int32 element type, n_dims int32 dimensions (fastest first), the name and the data.
/// All integers and floats are little-endian.
struct ModelFile
{
    static constexpr uint32_t kMagic = 0x67676d6c;

    /// Maps a file read-only and checks all of it. Every count and extent is
    /// checked against the bytes that remain, so a truncated or corrupted file
    /// fails with ModelFileError and never reads past its end. The tensors
    /// point into the mapping, which lives as long as this object (and moves
    /// with it): the weights are not copied. A file that changes while it
    /// is read fails with ModelFileChangedError.
    static ModelFile read(const std::filesystem::path& path);

    HyperParameters hparams;
    MelFilterBank melFilters;
    std::vector<std::string> vocabulary; // token bytes by id; may be shorter than nVocab
    std::map<std::string, StoredTensor> tensors;
    uint64_t fileBytes = 0;
    std::unique_ptr<const core::MappedFile> mapping; // holds the tensors' bytes
};

} // namespace whisper
