/*
 * Maps between token ids, their bytes and language codes for a vocabulary of a given size. The
 * constructor derives the layout of the special tokens from the size alone and rejects sizes that
 * do not fit it. The lookups then work by offsets from those ids and answer unknown input with -1
 * or an empty view instead of throwing.
 */
#include "engines/whisper/Vocabulary.h"

#include <array>
#include <stdexcept>

namespace whisper {

namespace {

// Language tokens in vocabulary order.
constexpr std::array<std::string_view, 100> kLanguageCodes = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};

constexpr int32_t kEnglishVocabulary = 51864;
// 30 s in 0.02 s steps is 1500, plus one for 0.00 s.
constexpr int32_t kTimestampCount = 1501;

} // namespace

Vocabulary::Vocabulary(std::vector<std::string> tokens, int32_t nVocab)
    : m_tokens(std::move(tokens))
    , m_size(nVocab)
{
    if (nVocab < kEnglishVocabulary)
        throw std::invalid_argument("The vocabulary of " + std::to_string(nVocab)
                                    + " tokens is too small for a Whisper model");
    const bool multilingual = isMultilingual();
    // 51864 and 51865 both give 99 languages, 51866 gives 100; 51867 would need 101 and is
    // rejected below.
    m_languageCount = nVocab - 51765 - (multilingual ? 1 : 0);
    m_endOfText = multilingual ? 50257 : 50256;
    m_startOfTranscript = m_endOfText + 1;
    // For 51865: end of text is 50257, translate 50258 + 1 + 99 = 50358, the first timestamp
    // 50364, and the 1501 timestamps end exactly at the vocabulary's size.
    m_translate = m_startOfTranscript + 1 + m_languageCount;
    m_transcribe = m_translate + 1;
    if (timestampBegin() + kTimestampCount > nVocab || m_languageCount > int(kLanguageCodes.size()))
        throw std::invalid_argument("The vocabulary of " + std::to_string(nVocab)
                                    + " tokens does not have the layout of a Whisper vocabulary");
    if (m_tokens.size() > size_t(m_endOfText))
        m_tokens.resize(size_t(m_endOfText)); // texts of special tokens are never shown
}

int32_t Vocabulary::languageToken(std::string_view code) const
{
    // Searches only the languages this model has, so the hundredth code, yue, gives -1 when
    // m_languageCount is 99.
    for (int i = 0; i < m_languageCount; ++i) {
        if (kLanguageCodes[size_t(i)] == code)
            return m_startOfTranscript + 1 + i;
    }
    return -1;
}

std::string_view Vocabulary::languageCode(int32_t token) const
{
    const int index = token - m_startOfTranscript - 1;
    if (index < 0 || index >= m_languageCount)
        return {};
    return kLanguageCodes[size_t(index)];
}

std::string_view Vocabulary::tokenBytes(int32_t token) const
{
    if (token < 0 || size_t(token) >= m_tokens.size())
        return {};
    // The view points into m_tokens, so it must not outlive this object.
    return m_tokens[size_t(token)];
}

std::string Vocabulary::text(std::span<const int32_t> tokens) const
{
    std::string out;
    for (int32_t token : tokens) {
        if (!isSpecial(token))
            out += tokenBytes(token);
    }
    return out;
}

} // namespace whisper
