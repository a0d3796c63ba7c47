// The decoding rules on a scripted model whose logits each test writes.
#include "support/ScriptedTokenSource.h"

#include "engines/whisper/SegmentSplitter.h"
#include "engines/whisper/TimestampRules.h"
#include "engines/whisper/WindowDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace whisper;
using whisper::test::ScriptedTokenSource;

namespace {

// Token i spells " w" and its number. The leading space lets joined tokens read as separate words,
// so 3 and 4 give " w3 w4".
std::vector<std::string> words()
{
    std::vector<std::string> tokens;
    for (int i = 0; i < 256; ++i)
        tokens.push_back(" w" + std::to_string(i));
    return tokens;
}

// Built on first use and kept for the whole run, so references to it stay valid and the many ts()
// calls do not build it anew.
const Vocabulary& multilingual()
{
    static const Vocabulary vocabulary(words(), 51865);
    return vocabulary;
}

// Timestamp tokens count in steps of 0.02 s from timestampBegin(): 1.0 s is 50 steps, so 50364 +
// 50 = 50414. Rounding matters because a quotient just below a whole number would otherwise be cut
// to the step before.
int32_t ts(double seconds, const Vocabulary& v = multilingual())
{
    return v.timestampBegin() + int32_t(std::lround(seconds / 0.02));
}

// Against logits of 0 this is overwhelming: e^30 is about 10^13, far more than some 50000 other
// tokens add up to. A runner-up at kStrong - 1 wins as soon as the rules mask the favourite.
constexpr float kStrong = 30.0f;

/// Logits for a planned sequence: at sampled step i the plan's token gets a
/// strong boost (and optional runners-up smaller ones).
ScriptedTokenSource::Script follow(std::vector<int32_t> plan, int promptLength = 3)
{
    // The plan is captured by value, since the script outlives this call. The prompt of three
    // tokens is start, language and task. For a shorter sequence the subtraction wraps round, but
    // the check below returns before step is used. Past the end of the plan the script keeps
    // asking for end of text.
    return [plan, promptLength](const std::vector<int32_t>& sequence, int, std::vector<float>& logits) {
        const size_t step = sequence.size() - size_t(promptLength);
        if (sequence.size() < size_t(promptLength))
            return;
        logits[size_t(step < plan.size() ? plan[step] : multilingual().endOfText())] = kStrong;
    };
}

// Two segments, " w3 w4" from 0 to 1 s and " w5" from 1 to 2.5 s, then end of text. The doubled
// ts(1.0) closes one segment and opens the next.
std::vector<int32_t> goodPlan()
{
    return {ts(0.0), 3, 4, ts(1.0), ts(1.0), 5, ts(2.5), 50257};
}

// Each call makes its own sampler and decoder, so only the source carries anything over; tests
// read its recorded sequence and feeds afterwards.
WindowOutcome decodeWith(ScriptedTokenSource& source, TranscribeParameters parameters = {},
                         const Vocabulary& vocabulary = multilingual(), WindowDecoder::Report report = {})
{
    Sampler sampler(parameters.topK, 1);
    return WindowDecoder(vocabulary, parameters).decode(source, sampler, report);
}

// ---- timestamp rules ------------------------------------------------------------

struct RuleCase
{
    const char* name;
    // The tokens after the prompt; empty means that the window's first token is about to be
    // chosen.
    std::vector<int32_t> sampled;
    std::vector<int32_t> allowed;
    std::vector<int32_t> masked;
};

class TimestampRuleTest : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(TimestampRuleTest, MasksWhatTheGrammarForbids)
{
    const Vocabulary& v = multilingual();
    std::vector<float> logits(size_t(v.size()), 0.0f);
    // Make text likelier than all timestamps together, so only the grammar decides.
    for (int32_t t = 0; t < 256; ++t)
        logits[size_t(t)] = 12.0f;
    // After a lone timestamp the words are masked, and end of text must outweigh the timestamps by
    // itself: 12 against log 1501 = 7.3.
    logits[size_t(v.endOfText())] = 12.0f;
    applyTimestampRules(logits, GetParam().sampled, v);
    for (int32_t t : GetParam().allowed)
        EXPECT_FALSE(std::isinf(logits[size_t(t)])) << "token " << t << " should be allowed";
    for (int32_t t : GetParam().masked)
        EXPECT_TRUE(std::isinf(logits[size_t(t)])) << "token " << t << " should be masked";
    // Control tokens must be masked in every case, whatever was sampled. ASSERT stops at the first
    // failure and so avoids a message for each of them.
    for (int32_t control = v.startOfTranscript(); control < v.timestampBegin(); ++control)
        ASSERT_TRUE(std::isinf(logits[size_t(control)])) << "control token " << control;
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, TimestampRuleTest,
    ::testing::Values(
        RuleCase{"FirstTokenIsATimestamp", {}, {ts(0.0), ts(0.4)}, {7, 50257}},
        RuleCase{"TextAfterTheOpeningTimestamp", {ts(0.0)}, {7, 50257}, {ts(0.0), ts(0.5)}},
        RuleCase{"SegmentEndLiesAfterItsStart", {ts(0.4), 7}, {ts(0.42), ts(3.0), 7, 50257}, {ts(0.0), ts(0.4)}},
        RuleCase{"LoneTimestampIsFollowedByTimestampOrEnd", {ts(0.0), 7, ts(1.0)}, {ts(1.0), ts(1.2), 50257},
                 {7, 100, ts(0.5), ts(0.98)}},
        RuleCase{"PairIsFollowedByText", {ts(0.0), 7, ts(1.0), ts(1.0)}, {7, 50257}, {ts(1.0), ts(2.0)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The timestamps compete as a sum and not one by one: each has logit 0, below both text logits,
// yet together they reach about 7.3. That beats text at 5, which gets masked, but not text at 9.
TEST(TimestampRuleTest, TimestampsWinWhenTogetherLikelierThanAnyText)
{
    const Vocabulary& v = multilingual();
    for (const auto& [textLogit, textAllowed] : std::vector<std::pair<float, bool>>{{5.0f, false}, {9.0f, true}}) {
        std::vector<float> logits(size_t(v.size()), 0.0f); // 1501 timestamps at 0: log 1501 = 7.3
        logits[7] = textLogit;
        applyTimestampRules(logits, std::vector<int32_t>{ts(0.0), 7}, v);
        EXPECT_EQ(!std::isinf(logits[7]), textAllowed) << textLogit;
        EXPECT_FALSE(std::isinf(logits[size_t(ts(1.0))]));
    }
}

// ---- segments -----------------------------------------------------------------

struct SplitCase
{
    const char* name;
    std::vector<int32_t> tokens;
    float windowStart;
    std::vector<Segment> segments;
    // Counted from the window's start, unlike the segment times: the case starting at 30 s still
    // expects 20 and not 50.
    float consumed;
};

class SegmentSplitTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SegmentSplitTest, CutsAtTimestampPairs)
{
    const SplitCase& c = GetParam();
    const WindowSegments out = splitSegments(c.tokens, multilingual(), c.windowStart, 20.0f);
    // A differing count must end the test here, as the loop indexes both lists.
    ASSERT_EQ(out.segments.size(), c.segments.size());
    for (size_t i = 0; i < c.segments.size(); ++i) {
        EXPECT_FLOAT_EQ(out.segments[i].start, c.segments[i].start) << i;
        EXPECT_FLOAT_EQ(out.segments[i].end, c.segments[i].end) << i;
        EXPECT_EQ(out.segments[i].text, c.segments[i].text) << i;
    }
    EXPECT_FLOAT_EQ(out.consumedSeconds, c.consumed);
}

// A window that ends in a lone timestamp, or has no pair, is used up whole, so 20 s are consumed.
// With text still open after the pair 1.0 / 1.2, only 1.0 s is consumed and the rest is decoded
// again. Without pairs the segment starts at the window's start, even if the first timestamp is
// 0.4. Times beyond 20 s are cut to 20, which leaves the segment from 25 to 29 s empty, and it is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Windows, SegmentSplitTest,
    ::testing::Values(
        SplitCase{"PairsAndLoneEnding", {ts(0), 3, 4, ts(1), ts(1), 5, ts(2.5)}, 0.0f,
                  {{0.0f, 1.0f, " w3 w4"}, {1.0f, 2.5f, " w5"}}, 20.0f},
        SplitCase{"OffsetByTheWindowStart", {ts(0), 3, ts(1), ts(1.5), 4, ts(2)}, 30.0f,
                  {{30.0f, 31.0f, " w3"}, {31.5f, 32.0f, " w4"}}, 20.0f},
        SplitCase{"UnfinishedSegmentIsLeftForTheNextWindow", {ts(0), 3, ts(1), ts(1.2), 4, 5}, 0.0f,
                  {{0.0f, 1.0f, " w3"}}, 1.0f},
        SplitCase{"NoPairsMakeOneSegmentToTheLastTimestamp", {ts(0.4), 3, 4, ts(6)}, 0.0f, {{0.0f, 6.0f, " w3 w4"}},
                  20.0f},
        SplitCase{"NoTimestampAfterTextRunsToTheWindowEnd", {ts(0), 3, 4}, 0.0f, {{0.0f, 20.0f, " w3 w4"}}, 20.0f},
        SplitCase{"SegmentWithoutTextIsLeftOut", {ts(0), ts(1), ts(1), 3, ts(2)}, 0.0f, {{1.0f, 2.0f, " w3"}},
                  20.0f},
        SplitCase{"TimesStayInsideTheWindow", {ts(0), 3, ts(25), ts(25), 4, ts(29)}, 0.0f, {{0.0f, 20.0f, " w3"}},
                  20.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the strategy on a scripted model ---------------------------------------------

TEST(WindowDecoderTest, TimestampsArePairedAndNeverDecrease)
{
    // The model would go back in time and pair a timestamp with text; the rules refuse both.
    const std::vector<std::map<int32_t, float>> steps = {
        {{3, kStrong}, {ts(0.0), kStrong - 1}}, // text first: a timestamp is forced
        {{3, kStrong}},
        {{ts(0.5), kStrong}},
        {{ts(0.2), kStrong}, {ts(0.8), kStrong - 1}}, // a lone timestamp: the end may not precede it
        {{ts(0.1), kStrong}, {4, kStrong - 1}},       // after a pair: text
        {{ts(1.5), kStrong}},
        {{50257, kStrong}},
    };
    // Steps count from the end of the three-token prompt; calls during the prompt leave the logits
    // alone.
    ScriptedTokenSource source(51865, [&](const std::vector<int32_t>& sequence, int, std::vector<float>& logits) {
        if (sequence.size() < 3)
            return;
        const size_t step = sequence.size() - 3;
        if (step < steps.size())
            for (const auto& [token, logit] : steps[step])
                logits[size_t(token)] = logit;
    });
    const WindowOutcome outcome = decodeWith(source);
    // The opening text is replaced by 0.0, the step back to 0.2 by 0.8, and the 0.1 after the pair
    // by token 4. In each case the runner-up of that step takes over.
    EXPECT_EQ(outcome.tokens, (std::vector<int32_t>{ts(0.0), 3, ts(0.5), ts(0.8), 4, ts(1.5)}));
    EXPECT_EQ(outcome.attempts, 1);
    // The pair 0.5 / 0.8 holds two different times, so the first segment ends at 0.5, the second
    // starts at 0.8, and the gap belongs to neither.
    const WindowSegments split = splitSegments(outcome.tokens, multilingual(), 0.0f, 30.0f);
    ASSERT_EQ(split.segments.size(), 2u);
    EXPECT_FLOAT_EQ(split.segments[0].end, 0.5f);
    EXPECT_FLOAT_EQ(split.segments[1].start, 0.8f);
    EXPECT_EQ(split.segments[1].text, " w4");
}

// Only attempt 0 is caught in a loop of one word; the retry at temperature 0.2 follows the good
// plan. The outcome must describe the retry alone, with its tokens and its compression ratio below
// 2.4.
TEST(WindowDecoderTest, RepetitiveAttemptFallsBackToAHigherTemperature)
{
    ScriptedTokenSource source(51865, [](const std::vector<int32_t>& sequence, int attempt, std::vector<float>& logits) {
        if (attempt == 0 && sequence.size() >= 3) {
            logits[size_t(sequence.size() == 3 ? ts(0.0) : 7)] = kStrong; // " w7 w7 w7 …"
            return;
        }
        follow(goodPlan())(sequence, attempt, logits);
    });
    const WindowOutcome outcome = decodeWith(source);
    EXPECT_EQ(outcome.attempts, 2);
    EXPECT_FLOAT_EQ(outcome.temperature, 0.2f);
    const std::vector<int32_t> plan = goodPlan();
    // The closing end of text is not among the outcome's tokens, so the plan is compared without
    // its last entry.
    EXPECT_EQ(outcome.tokens, std::vector<int32_t>(plan.begin(), plan.end() - 1));
    EXPECT_LT(outcome.compressionRatio, 2.4f);
    EXPECT_FALSE(outcome.silent);
}

// Makes the first token an even draw among neighbouring timestamps while later steps stay near
// certain. The plan's own ts(0.0) is one of the choices, so 4 choices give log(1/4) = -1.39 and 5
// give -1.61, either side of the -1.5 limit.
ScriptedTokenSource::Script firstTokenAmong(int choices)
{
    return [choices](const std::vector<int32_t>& sequence, int attempt, std::vector<float>& logits) {
        follow(goodPlan())(sequence, attempt, logits);
        if (sequence.size() == 3)
            for (int i = 0; i < choices; ++i)
                logits[size_t(ts(0.02 * i))] = kStrong;
    };
}

struct FallbackCase
{
    const char* name;
    ScriptedTokenSource::Script script;
    int attempts;
};

class FallbackTest : public ::testing::TestWithParam<FallbackCase>
{
};

// The temperature rises by 0.2 with each retry, so one attempt ends at 0 and six end at 1.0.
TEST_P(FallbackTest, RetriesUpToFiveTimes)
{
    ScriptedTokenSource source(51865, GetParam().script);
    const WindowOutcome outcome = decodeWith(source);
    EXPECT_EQ(outcome.attempts, GetParam().attempts);
    EXPECT_FLOAT_EQ(outcome.temperature, 0.2f * float(GetParam().attempts - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, FallbackTest,
    ::testing::Values(
        FallbackCase{"ConfidentAndVariedIsKept", follow(goodPlan()), 1},
        FallbackCase{"AlwaysRepetitive",
                     [](const std::vector<int32_t>& sequence, int, std::vector<float>& logits) {
                         // The attempt number is ignored, so every temperature meets the same loop
                         // and the last attempt is returned although it fails too.
                         if (sequence.size() >= 3)
                             logits[size_t(sequence.size() == 3 ? ts(0.0) : 7)] = kStrong;
                     },
                     6},
        FallbackCase{"AlwaysUnsure", [](const std::vector<int32_t>&, int, std::vector<float>&) {}, 6},
        // Equal first timestamps: log(1/5) is below -1.5, log(1/4) is not.
        FallbackCase{"UnsureFirstToken", firstTokenAmong(5), 6},
        FallbackCase{"FirstTokenWithinThreshold", firstTokenAmong(4), 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct SilenceCase
{
    const char* name;
    float noSpeechLogit;
    bool confident;
    bool silent;
    int attempts;
};

class NoSpeechTest : public ::testing::TestWithParam<SilenceCase>
{
};

TEST_P(NoSpeechTest, SkipsUnsureWindowsThatLookSilent)
{
    const SilenceCase c = GetParam();
    ScriptedTokenSource source(51865, [&](const std::vector<int32_t>& sequence, int attempt, std::vector<float>& logits) {
        // The no-speech logit is set while the sequence holds just its first token, before any
        // language or task token. A logit of 20 against zeros makes no-speech almost certain; 0
        // leaves it one token among 51865.
        if (sequence.size() == 1)
            logits[size_t(multilingual().noSpeech())] = c.noSpeechLogit;
        // Without a plan the logits stay level, so no token stands out and the decoder is unsure.
        if (c.confident)
            follow(goodPlan())(sequence, attempt, logits);
    });
    const WindowOutcome outcome = decodeWith(source);
    EXPECT_EQ(outcome.silent, c.silent);
    EXPECT_EQ(outcome.attempts, c.attempts);
}

// Silence needs both signs at once. A silent-looking, unsure window is skipped after one attempt
// with no retries; confident text overrules the no-speech token; an unsure window without that
// token goes through all six attempts.
INSTANTIATE_TEST_SUITE_P(Windows, NoSpeechTest,
                         ::testing::Values(SilenceCase{"SilentAndUnsure", 20.0f, false, true, 1},
                                           SilenceCase{"SilentButConfident", 20.0f, true, false, 1},
                                           SilenceCase{"SpeechButUnsure", 0.0f, false, false, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowDecoderTest, DetectsTheLanguageWhenNoneIsGiven)
{
    const Vocabulary& v = multilingual();
    auto script = [&](const std::vector<int32_t>& sequence, int attempt, std::vector<float>& logits) {
        // The language is read from the logits that follow the first token alone, so that is where
        // "de" is raised.
        if (sequence.size() == 1)
            logits[size_t(v.languageToken("de"))] = kStrong;
        follow(goodPlan())(sequence, attempt, logits);
    };
    ScriptedTokenSource detected(51865, script);
    EXPECT_EQ(decodeWith(detected).language, "de");
    EXPECT_EQ(std::vector<int32_t>(detected.sequence().begin(), detected.sequence().begin() + 3),
              (std::vector<int32_t>{v.startOfTranscript(), v.languageToken("de"), v.transcribe()}));

    TranscribeParameters french;
    french.language = "fr";
    // The same script still favours "de", so getting "fr" shows that a given language overrides
    // detection.
    ScriptedTokenSource given(51865, script);
    EXPECT_EQ(decodeWith(given, french).language, "fr");
    EXPECT_EQ(given.sequence()[1], v.languageToken("fr"));

    // An unknown language is refused on construction, before any model work.
    french.language = "xx";
    EXPECT_THROW(WindowDecoder(v, french), std::invalid_argument);
}

// The one extra entry is the language "yue" at 50358. It pushes later ids up by one: transcribe
// goes from 50359 to 50360 and the first timestamp from 50364 to 50365. The smaller vocabulary
// answers -1 for a language it lacks.
TEST(WindowDecoderTest, LargeVocabularyKnowsCantoneseAndShiftsItsTaskTokens)
{
    const Vocabulary large(words(), 51866);
    EXPECT_EQ(large.languageCount(), 100);
    EXPECT_EQ(large.languageToken("yue"), 50358);
    EXPECT_EQ(large.transcribe(), 50360);
    EXPECT_EQ(large.timestampBegin(), 50365);
    EXPECT_EQ(multilingual().languageToken("yue"), -1);
    EXPECT_EQ(multilingual().transcribe(), 50359);
    EXPECT_EQ(multilingual().noSpeech(), 50362);
    EXPECT_EQ(multilingual().timestampBegin(), 50364);
}

// The prompt here is a single token, so steps count from 1 and the first timestamp is already at
// index 1. follow() does not fit, since it ends with the multilingual end of text, 50257, where
// this vocabulary has 50256. For the same reason ts() is given the English vocabulary.
TEST(WindowDecoderTest, EnglishOnlyModelPromptsWithoutLanguageOrTask)
{
    const Vocabulary english(words(), 51864);
    EXPECT_EQ(english.endOfText(), 50256);
    EXPECT_EQ(english.timestampBegin(), 50363);
    const std::vector<int32_t> plan = {ts(0.0, english), 3, ts(1.0, english), english.endOfText()};
    ScriptedTokenSource source(51864, [&](const std::vector<int32_t>& sequence, int, std::vector<float>& logits) {
        const size_t step = sequence.size() - 1;
        logits[size_t(step < plan.size() ? plan[step] : english.endOfText())] = kStrong;
    });
    const WindowOutcome outcome = decodeWith(source, {}, english);
    EXPECT_EQ(outcome.language, "en");
    EXPECT_EQ(source.sequence()[0], english.startOfTranscript());
    EXPECT_EQ(source.sequence()[1], ts(0.0, english));
    EXPECT_EQ(english.text(outcome.tokens), " w3");
}

TEST(WindowDecoderTest, ReportCarriesTheLastTimestampSoFar)
{
    ScriptedTokenSource source(51865, follow(goodPlan()));
    std::vector<float> timestamps;
    decodeWith(source, {}, multilingual(), [&](const WindowDecoder::Step& step) {
        timestamps.push_back(step.timestampSeconds);
        return true;
    });
    // One report for each of the seven tokens before end of text, which makes no report itself.
    // Text tokens repeat the latest timestamp, so the value holds at 0 and then 1 until the next
    // one.
    EXPECT_EQ(timestamps, (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 2.5f}));
}

TEST(WindowDecoderTest, ReportCanStopWithinTheWindow)
{
    ScriptedTokenSource source(51865, follow(goodPlan()));
    std::vector<std::string> reports;
    const WindowOutcome outcome = decodeWith(source, {}, multilingual(), [&](const WindowDecoder::Step& step) {
        reports.emplace_back(step.text);
        // Returning false at the third report stops the decoding, yet the token just reported
        // stays in the outcome, hence three tokens.
        return reports.size() < 3;
    });
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.tokens.size(), 3u);
    EXPECT_EQ(reports, (std::vector<std::string>{"", " w3", " w3 w4"}));
    EXPECT_EQ(source.feeds(), 2 + 2); // the prompt in two calls, then one per token before the stop
}

} // namespace
