#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace llm {

/// The "BPE" model of tokenizer.json: a vocabulary of symbols and the ranked
/// merges that join them. A word starts as its characters; the adjacent pair
/// of lowest rank is joined, leftmost first, until no ranked pair remains.
/// With ignore_merges a word that is itself in the vocabulary is one token.
/// Merges may be written "a b" or ["a", "b"]; each must join two symbols of
/// the vocabulary into a third.
class BpeModel
{
public:
    /// Reads the model object; throws ModelError when it is not a usable BPE model.
    explicit BpeModel(const nlohmann::json& config);

    /// Appends the ids of one pre-tokenized word.
    void encodeWord(const std::string& word, std::vector<int>& ids) const;

    std::optional<int> id(const std::string& symbol) const;
    const std::unordered_map<std::string, int>& vocabulary() const { return m_vocab; }

private:
    void readMerges(const nlohmann::json& merges);
    std::vector<int> mergeWord(const std::string& word) const;
    int rank(const std::string& left, const std::string& right) const;

    std::unordered_map<std::string, int> m_vocab;
    std::unordered_map<std::string, int> m_ranks; // left + '\x01' + right -> rank
    bool m_ignoreMerges = false;
    bool m_byteFallback = false;
    std::optional<int> m_unknown;
    struct WordCache
    {
        std::mutex mutex;
        std::unordered_map<std::string, std::vector<int>> ids;
    };
    std::unique_ptr<WordCache> m_cache = std::make_unique<WordCache>();
};

} // namespace llm
