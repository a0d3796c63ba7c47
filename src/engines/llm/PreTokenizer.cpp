/*
 * Turns the pre_tokenizer object of tokenizer.json into a flat chain of steps and runs text
 * through it. addStep walks nested Sequence entries and appends what it finds to m_steps in
 * reading order, so a bad configuration fails while the object is built. split starts with the
 * whole text as one piece and hands the pieces of one step to the next, so a later pattern cannot
 * match across an earlier cut. Within a step, the cutting comes first and the byte-level encoding
 * last.
 */
#include "engines/llm/PreTokenizer.h"

#include "engines/llm/ByteLevel.h"
#include "engines/llm/JsonFields.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/SplitPattern.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace llm {

namespace {

// GPT-2's pattern, used by a ByteLevel step with use_regex set.
const char* const kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

enum class Behavior { Isolated, Removed, MergedWithPrevious, MergedWithNext };

// Between \Q and \E the pattern's characters stand for themselves, so the literal "." matches a
// full stop and not any character.
std::string escapeLiteral(const std::string& text)
{
    return "\\Q" + text + "\\E";
}

} // namespace

struct PreTokenizer::Step
{
    // Null when the step does not cut; splitsWords() relies on this.
    std::unique_ptr<SplitPattern> pattern;
    Behavior behavior = Behavior::Isolated;
    // Swaps the roles of matches and gaps before the behaviour is applied, so Removed then drops
    // the gaps and keeps the matches.
    bool invert = false;
    bool byteLevel = false;
    bool addPrefixSpace = false;

    // Appends to `out` without clearing it, which lets split() gather the words of successive
    // pieces in one vector.
    void apply(const std::string& piece, std::vector<std::string>& out) const
    {
        std::string text = piece;
        // The space goes in before matching, so " ?\p{L}+" takes " Hello" as one word. This
        // happens for each piece the step receives, not just the start of the text.
        if (byteLevel && addPrefixSpace && !text.starts_with(' '))
            text.insert(0, 1, ' ');
        if (!pattern) {
            out.push_back(byteLevel ? ByteLevel::instance().encode(text) : text);
            return;
        }
        // Pieces as (begin, end, isMatch), covering the whole text.
        std::vector<std::tuple<size_t, size_t, bool>> parts;
        size_t last = 0;
        // Gaps are what lies between the end of one match and the start of the next: "a,b" cut at
        // "," gives (0,1,false), (1,2,true), (2,3,false).
        for (const auto& [begin, end] : pattern->matches(text)) {
            if (begin > last)
                parts.emplace_back(last, begin, invert);
            parts.emplace_back(begin, end, !invert);
            last = end;
        }
        // Without any match `last` is still 0, so the whole text becomes one gap; an empty text
        // then gives no part and no word.
        if (last < text.size())
            parts.emplace_back(last, text.size(), invert);

        std::vector<std::string> words;
        bool pendingMatch = false; // MergedWithNext: the last word is a match waiting for what follows
        for (const auto& [begin, end, isMatch] : parts) {
            std::string word = text.substr(begin, end - begin);
            // For "a,b" cut at ",": Isolated gives "a" "," "b", Removed "a" "b",
            // MergedWithPrevious "a," "b" and MergedWithNext "a" ",b".
            switch (behavior) {
            case Behavior::Isolated:
                words.push_back(std::move(word));
                break;
            case Behavior::Removed:
                if (!isMatch)
                    words.push_back(std::move(word));
                break;
            case Behavior::MergedWithPrevious:
                // A match at the very start has no word to join and begins one itself.
                if (isMatch && !words.empty())
                    words.back() += word;
                else
                    words.push_back(std::move(word));
                break;
            case Behavior::MergedWithNext:
                // Adjacent matches pile up in one word: "a,,b" gives "a" ",,b". A match at the end
                // of the text stays a word of its own.
                if (pendingMatch)
                    words.back() += word;
                else
                    words.push_back(std::move(word));
                pendingMatch = isMatch;
                break;
            }
        }
        for (std::string& word : words)
            out.push_back(byteLevel ? ByteLevel::instance().encode(word) : std::move(word));
    }
};

PreTokenizer::PreTokenizer(const nlohmann::json& config)
{
    if (!config.is_null())
        addStep(config, 0);
}

// These are defined here because destroying a unique_ptr<Step> needs the complete Step, which the
// header only declares.
PreTokenizer::~PreTokenizer() = default;
PreTokenizer::PreTokenizer(PreTokenizer&&) noexcept = default;
PreTokenizer& PreTokenizer::operator=(PreTokenizer&&) noexcept = default;

void PreTokenizer::addStep(const nlohmann::json& config, int depth)
{
    const JsonFields fields(config, "tokenizer.json", "pre_tokenizer.");
    const std::string type = fields.text("type", "");
    // A Sequence adds no step of its own. The outermost has depth 0, so eight nested levels are
    // accepted and a ninth throws.
    if (type == "Sequence") {
        // Read in place: a copy of each nested list would make deep nesting quadratic.
        if (depth >= kMaxDepth)
            throw ModelError("tokenizer.json nests its pre-tokenizer steps more than " + std::to_string(kMaxDepth)
                             + " deep");
        if (const nlohmann::json* steps = fields.array("pretokenizers"))
            for (const auto& step : *steps)
                addStep(step, depth + 1);
        return;
    }
    // Counts the steps of all nested lists together, and is tested before another pattern is
    // compiled.
    if (m_steps.size() >= kMaxSteps)
        throw ModelError("tokenizer.json has more than " + std::to_string(kMaxSteps) + " pre-tokenizer steps");
    auto step = std::make_unique<Step>();
    if (type == "Split") {
        const JsonFields pattern = fields.object("pattern");
        if (pattern.has("Regex"))
            step->pattern = std::make_unique<SplitPattern>(pattern.text("Regex", ""));
        else if (pattern.has("String"))
            step->pattern = std::make_unique<SplitPattern>(escapeLiteral(pattern.text("String", "")));
        else
            throw ModelError("tokenizer.json has a Split pre-tokenizer without a pattern");
        const std::string behavior = fields.text("behavior", "Isolated");
        if (behavior == "Isolated")
            step->behavior = Behavior::Isolated;
        else if (behavior == "Removed")
            step->behavior = Behavior::Removed;
        else if (behavior == "MergedWithPrevious")
            step->behavior = Behavior::MergedWithPrevious;
        else if (behavior == "MergedWithNext")
            step->behavior = Behavior::MergedWithNext;
        else
            throw ModelError("The split behaviour \"" + behavior + "\" is not supported");
        step->invert = fields.flag("invert", false);
    } else if (type == "ByteLevel") {
        step->byteLevel = true;
        step->addPrefixSpace = fields.flag("add_prefix_space", false);
        // An absent use_regex counts as true; when it is false, the step encodes its pieces
        // without cutting them.
        if (fields.flag("use_regex", true))
            step->pattern = std::make_unique<SplitPattern>(kByteLevelPattern);
        m_byteLevel = true;
    } else {
        throw ModelError("The pre-tokenizer \"" + type + "\" is not supported");
    }
    m_steps.push_back(std::move(step));
}

bool PreTokenizer::splitsWords() const
{
    return std::any_of(m_steps.begin(), m_steps.end(), [](const auto& step) { return step->pattern != nullptr; });
}

std::vector<std::string> PreTokenizer::split(const std::string& text) const
{
    std::vector<std::string> pieces{text};
    for (const auto& step : m_steps) {
        std::vector<std::string> next;
        for (const std::string& piece : pieces)
            step->apply(piece, next);
        pieces = std::move(next);
    }
    return pieces;
}

} // namespace llm
