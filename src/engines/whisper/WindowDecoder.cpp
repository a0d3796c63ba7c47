/*
 * Decodes one audio window into tokens. The prompt is fed once and its logits are kept; each
 * attempt then rewinds the model to the end of the prompt and samples from those logits at a
 * higher temperature, until one passes the quality thresholds or the attempts run out. The model
 * is the shared state: its length decides what a feed continues from, so the truncate calls must
 * come before the feeds that rely on them.
 */
#include "engines/whisper/WindowDecoder.h"

#include "engines/whisper/CompressionRatio.h"
#include "engines/whisper/TimestampRules.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace whisper {

// Keeps a reference to the vocabulary, which must outlive the decoder, but its own copy of the
// parameters. A requested language is ignored when the vocabulary is not multilingual; otherwise
// m_languageToken stays -1 only if none was requested, which makes decode() detect it.
WindowDecoder::WindowDecoder(const Vocabulary& vocabulary, const TranscribeParameters& parameters)
    : m_vocabulary(vocabulary)
    , m_parameters(parameters)
{
    if (parameters.language && vocabulary.isMultilingual()) {
        m_languageToken = vocabulary.languageToken(*parameters.language);
        if (m_languageToken < 0)
            throw std::invalid_argument("The model does not know the language \"" + *parameters.language + "\"");
    }
}

WindowOutcome WindowDecoder::decode(TokenSource& model, Sampler& sampler, const Report& report) const
{
    WindowOutcome outcome;
    // Drops whatever an earlier window left in the model, so that this prompt starts at position
    // 0.
    model.truncate(0);
    const int32_t start = m_vocabulary.startOfTranscript();
    const std::span<const float> first = model.feed(std::span(&start, 1));

    // The step after the start of transcript gives both the language and the no-speech probability.
    const float normaliser = logSumExp(first);
    // This is one softmax entry, computed in the log domain to avoid overflow: with only the
    // logits 2 and 0, the normaliser is about 2.13 and the first entry's probability about 0.88.
    outcome.noSpeechProb = std::exp(first[size_t(m_vocabulary.noSpeech())] - normaliser);
    // Held as a copy because each attempt begins with these logits, after earlier attempts have
    // fed the model further.
    std::vector<float> promptLogits;
    if (m_vocabulary.isMultilingual()) {
        int32_t language = m_languageToken;
        if (language < 0) {
            // The language tokens are taken to follow the start token directly, so the best entry
            // at index 3 is the token start + 4. Only this range is searched, which keeps other
            // tokens from winning.
            const auto languages = first.subspan(size_t(start + 1), size_t(m_vocabulary.languageCount()));
            language = start + 1 + int32_t(std::max_element(languages.begin(), languages.end()) - languages.begin());
        }
        outcome.language = std::string(m_vocabulary.languageCode(language));
        const int32_t rest[] = {language, m_vocabulary.transcribe()};
        const std::span<const float> after = model.feed(rest);
        promptLogits.assign(after.begin(), after.end());
    } else {
        outcome.language = "en";
        promptLogits.assign(first.begin(), first.end());
    }

    const int promptLength = model.length();
    // The count is of retries, so a fallbackCount of 5 allows six attempts. Starting at 0 with an
    // increment of 0.2, they run at 0, 0.2, 0.4 and so on up to 1.
    for (int attempt = 0; attempt <= m_parameters.fallbackCount; ++attempt) {
        const float temperature = m_parameters.temperature + float(attempt) * m_parameters.temperatureIncrement;
        model.truncate(promptLength);
        Attempt a = sample(model, promptLogits, attempt, temperature, sampler, report);
        // The outcome is overwritten by each attempt, so when none passes, the last one is kept
        // and not the best one.
        outcome.tokens = std::move(a.tokens);
        outcome.temperature = temperature;
        outcome.attempts = attempt + 1;
        // The extra one stands for the end of text and keeps an empty attempt from dividing by
        // zero: three tokens with a sum of -2 average to -0.5.
        outcome.averageLogProb = float(a.sumLogProb / double(outcome.tokens.size() + 1));
        outcome.firstTokenLogProb = a.firstTokenLogProb;
        outcome.compressionRatio = compressionRatio(m_vocabulary.text(outcome.tokens));
        // A stopped attempt is incomplete, so it returns before the fallback and no-speech rules
        // judge it, and silent stays false.
        if (a.stopped) {
            outcome.stopped = true;
            return outcome;
        }
        if (!needsFallback(outcome))
            break;
    }
    // A high no-speech probability is not enough: a window whose text is confident, with an
    // average above the threshold, is still kept.
    outcome.silent = outcome.noSpeechProb > m_parameters.noSpeechThreshold
        && !(outcome.averageLogProb > m_parameters.logProbThreshold);
    return outcome;
}

// The no-speech test must come first, since it overrules the three others, of which a single
// failure is enough for a retry.
bool WindowDecoder::needsFallback(const WindowOutcome& outcome) const
{
    if (outcome.noSpeechProb > m_parameters.noSpeechThreshold)
        return false; // silence: retrying would only make text up
    return outcome.compressionRatio > m_parameters.compressionRatioThreshold
        || outcome.averageLogProb < m_parameters.logProbThreshold
        || outcome.firstTokenLogProb < m_parameters.firstTokenLogProbThreshold;
}

WindowDecoder::Attempt WindowDecoder::sample(TokenSource& model, const std::vector<float>& promptLogits, int number,
                                             float temperature, Sampler& sampler, const Report& report) const
{
    Attempt attempt;
    std::vector<float> logits = promptLogits;
    float lastTimestamp = 0.0f;
    for (int step = 0; step < m_parameters.sampleLength; ++step) {
        // The rules change the logits in place and depend on the tokens sampled so far, so they
        // run before both the pick and the normalising below. The temperature goes to the pick
        // alone and does not scale the log probability.
        applyTimestampRules(logits, attempt.tokens, m_vocabulary);
        const int32_t next = sampler.pick(logits, temperature);
        const float logProb = logits[size_t(next)] - logSumExp(logits);
        // Added before the end-of-text test, so that the end of text counts in the sum that
        // decode() averages.
        attempt.sumLogProb += logProb;
        if (step == 0)
            attempt.firstTokenLogProb = logProb;
        if (next == m_vocabulary.endOfText())
            break;
        attempt.tokens.push_back(next);
        if (m_vocabulary.isTimestamp(next))
            lastTimestamp = m_vocabulary.timestampSeconds(next);
        // The step carries its text as a view, so a report that wants it after returning needs a
        // copy of its own.
        if (report && !report({m_vocabulary.text(attempt.tokens), lastTimestamp, number, int(attempt.tokens.size())})) {
            attempt.stopped = true;
            break;
        }
        // Tested before feeding: the logits after the last permitted token would go unused, and a
        // full model has no position for another token.
        if (step + 1 == m_parameters.sampleLength || model.length() >= model.capacity())
            break; // the sample length, or the model's text context, is used up
        const std::span<const float> after = model.feed(std::span(&next, 1));
        logits.assign(after.begin(), after.end());
    }
    return attempt;
}

} // namespace whisper
