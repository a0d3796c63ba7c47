#include "engines/whisper/WhisperModel.h"

#include <stdexcept>

namespace whisper {

namespace {

Vocabulary makeVocabulary(const ModelFile& file)
{
    try {
        return Vocabulary(file.vocabulary, file.hparams.nVocab);
    } catch (const std::invalid_argument& error) {
        throw ModelFileError(error.what());
    }
}

const ModelFile& checkedFrontEnd(const ModelFile& file)
{
    const MelFilterBank& bank = file.melFilters;
    if (bank.nMel != file.hparams.nMels)
        throw ModelFileError("The model file has " + std::to_string(bank.nMel) + " mel filters for "
                             + std::to_string(file.hparams.nMels) + " mel bins");
    if (bank.nFft != WhisperModel::kFftLength / 2 + 1)
        throw ModelFileError("The model file's mel filters have " + std::to_string(bank.nFft)
                             + " frequency bins instead of 201");
    return file;
}

} // namespace

std::shared_ptr<const WhisperModel> WhisperModel::load(const std::filesystem::path& path)
{
    return std::make_shared<const WhisperModel>(ModelFile::read(path));
}

WhisperModel::WhisperModel(ModelFile file)
    : m_file(std::move(file))
    , m_vocabulary(makeVocabulary(checkedFrontEnd(m_file)))
    , m_encoder(bindEncoderWeights(m_file))
    , m_decoder(bindDecoderWeights(m_file))
{
}

} // namespace whisper
