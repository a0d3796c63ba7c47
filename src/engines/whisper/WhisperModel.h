#pragma once

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/ModelWeights.h"
#include "engines/whisper/Vocabulary.h"

#include <filesystem>
#include <memory>

namespace whisper {

/// A loaded model: hyper-parameters, mel filters, vocabulary and weights.
/// Read-only after construction, so one instance serves any number of
/// concurrent runs.
class WhisperModel
{
public:
    /// Reads and checks a model file; throws ModelFileError, or
    /// ModelFileChangedError when the file changes while it is read.
    static std::shared_ptr<const WhisperModel> load(const std::filesystem::path& path);

    explicit WhisperModel(ModelFile file);

    const HyperParameters& hparams() const { return m_file.hparams; }
    const MelFilterBank& melFilters() const { return m_file.melFilters; }
    const Vocabulary& vocabulary() const { return m_vocabulary; }
    const EncoderWeights& encoder() const { return m_encoder; }
    const DecoderWeights& decoder() const { return m_decoder; }
    uint64_t fileBytes() const { return m_file.fileBytes; }

    /// Give back the mapped pages of the weights that only encoding reads
    /// (the encoder's and the decoder's cross-attention keys and values), or
    /// of those that only the decoding steps read. Released weights stay
    /// usable: they are read again, from the page cache, when next used, so
    /// either stage may release the other's while it runs, even with the
    /// model shared.
    void releaseEncodingWeights() const;
    void releaseDecodingWeights() const;

    /// Whether the mapped file still holds what was loaded; anything
    /// computed from the weights is handed on only while it does.
    bool fileUnchanged() const;
    /// Throws ModelFileChangedError unless fileUnchanged().
    void checkFileUnchanged() const;

    /// Mel frames per window (twice the audio context: the second
    /// convolution halves the frame rate) and the window's length.
    int windowFrames() const { return 2 * m_file.hparams.nAudioCtx; }
    int windowSamples() const { return windowFrames() * kHopLength; }

    static constexpr int kSampleRate = 16000;
    static constexpr int kFftLength = 400;
    static constexpr int kHopLength = 160;

private:
    void release(const Matrix& weight) const;

    ModelFile m_file;
    Vocabulary m_vocabulary;
    EncoderWeights m_encoder;
    DecoderWeights m_decoder;
};

} // namespace whisper
