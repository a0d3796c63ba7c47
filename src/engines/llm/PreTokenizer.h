#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace llm {

class SplitPattern;

/// The pre_tokenizer of tokenizer.json: cuts normalised text into words and
/// maps their bytes to the byte-level alphabet. Supports Split (a regular
/// expression or a literal, any behaviour but Contiguous, inverted or not),
/// ByteLevel (with its own GPT-2 pattern when use_regex is set) and Sequence,
/// nested at most kMaxDepth deep with at most kMaxSteps steps in all.
class PreTokenizer
{
public:
    static constexpr int kMaxDepth = 8;
    static constexpr size_t kMaxSteps = 32;

    /// Reads the pre_tokenizer object (null: the whole text is one word);
    /// throws ModelError for a kind it does not support.
    explicit PreTokenizer(const nlohmann::json& config);
    ~PreTokenizer();
    PreTokenizer(PreTokenizer&&) noexcept;
    PreTokenizer& operator=(PreTokenizer&&) noexcept;

    /// The words of `text`, each in the byte-level alphabet when a ByteLevel
    /// step is present.
    std::vector<std::string> split(const std::string& text) const;

    /// Whether the model's vocabulary is in the byte-level alphabet.
    bool byteLevel() const { return m_byteLevel; }
    /// Whether a step cuts the text into words (a pattern of its own).
    bool splitsWords() const;

private:
    struct Step;
    void addStep(const nlohmann::json& config, int depth);

    std::vector<std::unique_ptr<Step>> m_steps;
    bool m_byteLevel = false;
};

} // namespace llm
