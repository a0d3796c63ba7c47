#pragma once

#include "engines/whisper/Sampler.h"
#include "engines/whisper/TokenSource.h"
#include "engines/whisper/TranscribeParameters.h"
#include "engines/whisper/Vocabulary.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

/// The decoding of one window, as the strategy chose it.
struct WindowOutcome
{
    std::vector<int32_t> tokens; // sampled after the prompt, without the end of text
    std::string language;
    float temperature = 0.0f;     // of the attempt kept
    int attempts = 0;
    float averageLogProb = 0.0f;  // over the tokens and the end of text
    float firstTokenLogProb = 0.0f;
    float compressionRatio = 0.0f;
    float noSpeechProb = 0.0f;
    bool silent = false;  // skipped by the no-speech rule: no segments
    bool stopped = false; // the report asked to stop; the rest is incomplete
};

/// The decoding strategy of one window: prompt (start of transcript, the
/// language, detected from the first step when none is given, and the
/// transcribe task), sampling under the timestamp rules, temperature fallback
/// while an attempt is too repetitive or too unsure, and the no-speech rule.
class WindowDecoder
{
public:
    /// Where the decoding of a window stands after a sampled token.
    struct Step
    {
        std::string_view text;        // the attempt's text so far
        float timestampSeconds = 0;   // the attempt's last timestamp, seconds into the window (0 before the first)
        int attempt = 0;              // 0 for the first, then one more per temperature fallback
        int tokens = 0;               // sampled by this attempt so far
    };
    /// Called after each sampled token; false stops.
    using Report = std::function<bool(const Step& step)>;

    /// Throws std::invalid_argument for a language the vocabulary lacks.
    WindowDecoder(const Vocabulary& vocabulary, const TranscribeParameters& parameters);

    WindowOutcome decode(TokenSource& model, Sampler& sampler, const Report& report) const;

    /// Positions a decoding sequence needs: the prompt, the samples and the end.
    int sequenceCapacity() const { return 3 + m_parameters.sampleLength + 1; }

private:
    struct Attempt
    {
        std::vector<int32_t> tokens;
        double sumLogProb = 0.0;
        float firstTokenLogProb = 0.0f;
        bool stopped = false;
    };

    Attempt sample(TokenSource& model, const std::vector<float>& promptLogits, int number, float temperature,
                   Sampler& sampler, const Report& report) const;
    bool needsFallback(const WindowOutcome& outcome) const;

    const Vocabulary& m_vocabulary;
    TranscribeParameters m_parameters;
    int32_t m_languageToken = -1;
};

} // namespace whisper
