/*
 * Turns a parsed model file into one shared, read-only model. The file object stays a member
 * because the encoder and decoder weights are bound from it and may point into its mapping. The
 * release methods give mapped pages back stage by stage, and the unchanged checks tell whether
 * results computed from those pages still belong to the file that was loaded.
 */
#include "engines/whisper/WhisperModel.h"

#include "engines/core/MappedFile.h"

#include <stdexcept>

namespace whisper {

namespace {

// Rethrows the vocabulary's std::invalid_argument as a ModelFileError, so load() reports a bad
// vocabulary as a fault of the file.
Vocabulary makeVocabulary(const ModelFile& file)
{
    try {
        return Vocabulary(file.vocabulary, file.hparams.nVocab);
    } catch (const std::invalid_argument& error) {
        throw ModelFileError(error.what());
    }
}

// Returns its argument so that the checks can run inside the constructor's initialiser list, ahead
// of the vocabulary and the weights.
const ModelFile& checkedFrontEnd(const ModelFile& file)
{
    const MelFilterBank& bank = file.melFilters;
    if (bank.nMel != file.hparams.nMels)
        throw ModelFileError("The model file has " + std::to_string(bank.nMel) + " mel filters for "
                             + std::to_string(file.hparams.nMels) + " mel bins");
    // A transform of 400 real samples has 400 / 2 + 1 = 201 distinct frequency bins.
    if (bank.nFft != WhisperModel::kFftLength / 2 + 1)
        throw ModelFileError("The model file's mel filters have " + std::to_string(bank.nFft)
                             + " frequency bins instead of 201");
    return file;
}

} // namespace

std::shared_ptr<const WhisperModel> WhisperModel::load(const std::filesystem::path& path)
{
    auto model = std::make_shared<const WhisperModel>(ModelFile::read(path));
    model->checkFileUnchanged(); // the small vectors were copied from it
    return model;
}

// Members initialise in declaration order, so m_file must stay declared first. The others read
// m_file, not the parameter, which has been moved from by then.
WhisperModel::WhisperModel(ModelFile file)
    : m_file(std::move(file))
    , m_vocabulary(makeVocabulary(checkedFrontEnd(m_file)))
    , m_encoder(bindEncoderWeights(m_file))
    , m_decoder(bindDecoderWeights(m_file))
{
}

void WhisperModel::releaseEncodingWeights() const
{
    release(m_encoder.conv1);
    release(m_encoder.conv2);
    for (const EncoderBlockWeights& b : m_encoder.blocks) {
        for (const Matrix* m : {&b.attn.query, &b.attn.key, &b.attn.value, &b.attn.out, &b.mlp.fc1, &b.mlp.fc2})
            release(*m);
    }
    for (const DecoderBlockWeights& b : m_decoder.blocks) {
        release(b.crossAttn.key);
        release(b.crossAttn.value);
    }
}

void WhisperModel::releaseDecodingWeights() const
{
    release(m_decoder.tokenEmbedding);
    for (const DecoderBlockWeights& b : m_decoder.blocks) {
        for (const Matrix* m : {&b.attn.query, &b.attn.key, &b.attn.value, &b.attn.out, &b.crossAttn.query,
                                &b.crossAttn.out, &b.mlp.fc1, &b.mlp.fc2})
            release(*m);
    }
}

bool WhisperModel::fileUnchanged() const
{
    // Without a mapping there is no file that could change under the weights, so the answer is
    // true.
    return !m_file.mapping || m_file.mapping->unchanged();
}

void WhisperModel::checkFileUnchanged() const
{
    if (m_file.mapping)
        ModelFileChangedError::throwIfChanged(*m_file.mapping);
}

void WhisperModel::release(const Matrix& weight) const
{
    const core::MappedFile* mapping = m_file.mapping.get();
    // A weight whose data lies outside the mapping is skipped, as it has no mapped pages. For the
    // others the length covers whole rows: 10 rows with a stride of 512 release 5120 bytes.
    if (mapping && weight.data >= mapping->data() && weight.data < mapping->data() + mapping->size())
        mapping->release(size_t(weight.data - mapping->data()), size_t(weight.rows) * weight.rowStride());
}

} // namespace whisper
