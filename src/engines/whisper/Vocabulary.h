#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

/// Token texts and the ids of the special tokens. The special tokens follow
/// the ordinary ones: end of text, start of transcript, one token per
/// language, translate, transcribe, start of LM, start of previous text, no
/// speech, no timestamps, then 1501 timestamps (0.00 s to 30.00 s in 0.02 s
/// steps). An English-only vocabulary (n_vocab 51864) starts them at 50256; a
/// multilingual one (51865, or 51866 with the hundredth language, Cantonese)
/// one later, its task tokens shifted by the number of languages beyond 98.
class Vocabulary
{
public:
    /// `tokens` are the token bytes stored in the model file (ids 0 upwards);
    /// ids past them up to nVocab are special. Throws std::invalid_argument
    /// when nVocab is too small to hold the special tokens.
    Vocabulary(std::vector<std::string> tokens, int32_t nVocab);

    int32_t size() const { return m_size; }
    bool isMultilingual() const { return m_size >= 51865; }
    int languageCount() const { return m_languageCount; }

    int32_t endOfText() const { return m_endOfText; }
    int32_t startOfTranscript() const { return m_startOfTranscript; }
    int32_t translate() const { return m_translate; }
    int32_t transcribe() const { return m_transcribe; }
    int32_t startOfLm() const { return m_translate + 2; }
    int32_t startOfPrevious() const { return m_translate + 3; }
    int32_t noSpeech() const { return m_translate + 4; }
    int32_t noTimestamps() const { return m_translate + 5; }
    int32_t timestampBegin() const { return m_translate + 6; }

    /// The token of a language code ("en", "de", "yue"), or -1 when the model
    /// has no token for it.
    int32_t languageToken(std::string_view code) const;
    /// The code of a language token, or an empty view for any other token.
    std::string_view languageCode(int32_t token) const;

    bool isTimestamp(int32_t token) const { return token >= timestampBegin(); }
    bool isSpecial(int32_t token) const { return token >= m_endOfText; }
    /// Seconds of a timestamp token.
    float timestampSeconds(int32_t token) const { return float(token - timestampBegin()) * 0.02f; }

    /// The bytes of an ordinary token; empty for special or unknown ids.
    std::string_view tokenBytes(int32_t token) const;
    /// The text of a token sequence with special tokens skipped.
    std::string text(std::span<const int32_t> tokens) const;

private:
    std::vector<std::string> m_tokens;
    int32_t m_size = 0;
    int m_languageCount = 0;
    int32_t m_endOfText = 0;
    int32_t m_startOfTranscript = 0;
    int32_t m_translate = 0;
    int32_t m_transcribe = 0;
};

} // namespace whisper
