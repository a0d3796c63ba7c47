#include "engines/llm/PreTokenizer.h"

#include "engines/llm/ByteLevel.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/SplitPattern.h"

#include <nlohmann/json.hpp>

namespace llm {

namespace {

// GPT-2's pattern, used by a ByteLevel step with use_regex set.
const char* const kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

enum class Behavior { Isolated, Removed, MergedWithPrevious, MergedWithNext };

std::string escapeLiteral(const std::string& text)
{
    return "\\Q" + text + "\\E";
}

} // namespace

struct PreTokenizer::Step
{
    std::unique_ptr<SplitPattern> pattern;
    Behavior behavior = Behavior::Isolated;
    bool invert = false;
    bool byteLevel = false;
    bool addPrefixSpace = false;

    void apply(const std::string& piece, std::vector<std::string>& out) const
    {
        std::string text = piece;
        if (byteLevel && addPrefixSpace && !text.starts_with(' '))
            text.insert(0, 1, ' ');
        if (!pattern) {
            out.push_back(byteLevel ? ByteLevel::instance().encode(text) : text);
            return;
        }
        // Pieces as (begin, end, isMatch), covering the whole text.
        std::vector<std::tuple<size_t, size_t, bool>> parts;
        size_t last = 0;
        for (const auto& [begin, end] : pattern->matches(text)) {
            if (begin > last)
                parts.emplace_back(last, begin, invert);
            parts.emplace_back(begin, end, !invert);
            last = end;
        }
        if (last < text.size())
            parts.emplace_back(last, text.size(), invert);

        std::vector<std::string> words;
        bool pendingMatch = false; // MergedWithNext: the last word is a match waiting for what follows
        for (const auto& [begin, end, isMatch] : parts) {
            std::string word = text.substr(begin, end - begin);
            switch (behavior) {
            case Behavior::Isolated:
                words.push_back(std::move(word));
                break;
            case Behavior::Removed:
                if (!isMatch)
                    words.push_back(std::move(word));
                break;
            case Behavior::MergedWithPrevious:
                if (isMatch && !words.empty())
                    words.back() += word;
                else
                    words.push_back(std::move(word));
                break;
            case Behavior::MergedWithNext:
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
        addStep(config);
}

PreTokenizer::~PreTokenizer() = default;
PreTokenizer::PreTokenizer(PreTokenizer&&) noexcept = default;
PreTokenizer& PreTokenizer::operator=(PreTokenizer&&) noexcept = default;

void PreTokenizer::addStep(const nlohmann::json& config)
{
    const std::string type = config.value("type", "");
    if (type == "Sequence") {
        for (const auto& step : config.value("pretokenizers", nlohmann::json::array()))
            addStep(step);
        return;
    }
    auto step = std::make_unique<Step>();
    if (type == "Split") {
        const auto& pattern = config.value("pattern", nlohmann::json::object());
        if (pattern.contains("Regex") && pattern["Regex"].is_string())
            step->pattern = std::make_unique<SplitPattern>(pattern["Regex"].get<std::string>());
        else if (pattern.contains("String") && pattern["String"].is_string())
            step->pattern = std::make_unique<SplitPattern>(escapeLiteral(pattern["String"].get<std::string>()));
        else
            throw ModelError("tokenizer.json has a Split pre-tokenizer without a pattern");
        const std::string behavior = config.value("behavior", "Isolated");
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
        step->invert = config.value("invert", false);
    } else if (type == "ByteLevel") {
        step->byteLevel = true;
        step->addPrefixSpace = config.value("add_prefix_space", false);
        if (config.value("use_regex", true))
            step->pattern = std::make_unique<SplitPattern>(kByteLevelPattern);
        m_byteLevel = true;
    } else {
        throw ModelError("The pre-tokenizer \"" + type + "\" is not supported");
    }
    m_steps.push_back(std::move(step));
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
