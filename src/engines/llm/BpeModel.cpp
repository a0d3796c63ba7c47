/*
 * Turns one pre-tokenized word into vocabulary ids by joining adjacent symbols in order of merge
 * rank. The constructor reads the vocabulary before the merges and the unknown token, because both
 * are looked up in it. encodeWord is the way in: it tries the word cache, runs mergeWord on a miss
 * and stores the result. The tables stay fixed after construction, so the cache is the one thing
 * const methods change, and its mutex guards it.
 */
#include "engines/llm/BpeModel.h"

#include "engines/llm/JsonFields.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/Utf8.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdio>

namespace llm {

namespace {
constexpr size_t kCacheLimit = 200'000;

// The separator keeps different splits of the same text apart: ("ab", "c") and ("a", "bc") would
// otherwise both give the key "abc" and share a rank.
std::string pairKey(const std::string& left, const std::string& right)
{
    std::string key;
    key.reserve(left.size() + right.size() + 1);
    key += left;
    key += '\x01';
    key += right;
    return key;
}
} // namespace

BpeModel::BpeModel(const nlohmann::json& config)
{
    if (!config.is_object())
        throw ModelError("tokenizer.json has no tokenizer model");
    const JsonFields fields(config, "tokenizer.json", "model.");
    // A missing type counts as BPE; any other name is rejected before the rest of the model is
    // read.
    if (fields.text("type", "BPE") != "BPE")
        throw ModelError("The tokenizer model \"" + fields.text("type", "") + "\" is not supported (BPE is)");
    if (!fields.has("vocab") || !fields.find("vocab")->is_object())
        throw ModelError("tokenizer.json has no vocabulary");
    if (!fields.text("continuing_subword_prefix", "").empty())
        throw ModelError("BPE models with a continuing-subword prefix are not supported");
    if (!fields.text("end_of_word_suffix", "").empty())
        throw ModelError("BPE models with an end-of-word suffix are not supported");
    // The range check makes the narrowing to int lossless and leaves no negative ids.
    for (const auto& [symbol, id] : fields.find("vocab")->items())
        m_vocab.emplace(symbol, int(fields.integerValue(id, "vocab", 0, INT_MAX)));
    if (const nlohmann::json* merges = fields.array("merges"))
        readMerges(*merges);
    m_ignoreMerges = fields.flag("ignore_merges", false);
    m_byteFallback = fields.flag("byte_fallback", false);
    // An unk_token that is absent or not in the vocabulary leaves m_unknown empty; mergeWord then
    // emits nothing for a symbol it cannot encode.
    const std::string unknown = fields.text("unk_token", "");
    if (!unknown.empty())
        m_unknown = id(unknown);
}

void BpeModel::readMerges(const nlohmann::json& merges)
{
    int rank = 0;
    for (const auto& merge : merges) {
        std::string left, right;
        if (merge.is_string()) {
            const std::string text = merge.get<std::string>();
            // The search starts at index 1, so a left symbol may itself begin with a space: "  b"
            // splits into " " and "b".
            const size_t space = text.find(' ', 1);
            if (space == std::string::npos)
                throw ModelError("tokenizer.json has a malformed merge \"" + text + "\"");
            left = text.substr(0, space);
            right = text.substr(space + 1);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            left = merge[0].get<std::string>();
            right = merge[1].get<std::string>();
        } else {
            throw ModelError("tokenizer.json has a malformed merge");
        }
        // As the reference tokenizers require: a merge joins two symbols of the
        // vocabulary into a third, so merging never produces a symbol without an id.
        if (!id(left) || !id(right) || !id(left + right))
            throw ModelError("tokenizer.json has a merge of symbols that are not in its vocabulary");
        // The position in the list is the rank. A repeated pair keeps its first, lower rank, while
        // the counter still advances for the merges after it.
        m_ranks.emplace(pairKey(left, right), rank++);
    }
}

std::optional<int> BpeModel::id(const std::string& symbol) const
{
    const auto found = m_vocab.find(symbol);
    if (found == m_vocab.end())
        return std::nullopt;
    return found->second;
}

// INT_MAX means that the pair has no merge; mergeWord relies on it comparing higher than a real
// rank.
int BpeModel::rank(const std::string& left, const std::string& right) const
{
    const auto found = m_ranks.find(pairKey(left, right));
    return found == m_ranks.end() ? INT_MAX : found->second;
}

std::vector<int> BpeModel::mergeWord(const std::string& word) const
{
    // This shortcut needs the whole word in the vocabulary; other words still go through the
    // merges below.
    if (m_ignoreMerges)
        if (auto whole = id(word))
            return {*whole};
    std::vector<std::string> symbols;
    for (size_t i = 0; i < word.size();) {
        // The lower bound of 1 guarantees progress even where no character length is reported.
        const int length = std::max(1, utf8::leadingCharacter(std::string_view(word).substr(i)));
        symbols.push_back(word.substr(i, size_t(length)));
        i += size_t(length);
    }
    // Each pass rescans the pairs, since a join creates new neighbours. With ranks (b, c) = 0 and
    // (a, b) = 1, the symbols a, b, c become a, bc; the pair (a, b) is then gone, and the loop
    // ends unless (a, bc) is ranked too.
    while (symbols.size() > 1) {
        int best = INT_MAX;
        size_t at = 0;
        for (size_t i = 0; i + 1 < symbols.size(); ++i) {
            const int r = rank(symbols[i], symbols[i + 1]);
            // The strict comparison keeps the leftmost of several pairs with equal rank.
            if (r < best) {
                best = r;
                at = i;
            }
        }
        if (best == INT_MAX)
            break;
        symbols[at] += symbols[at + 1];
        symbols.erase(symbols.begin() + std::ptrdiff_t(at) + 1);
    }
    std::vector<int> ids;
    for (const std::string& symbol : symbols) {
        if (auto known = id(symbol)) {
            ids.push_back(*known);
        } else if (m_byteFallback) {
            // A symbol without an id is spelled byte by byte: bytes C3 A9 look up "<0xC3>" and
            // "<0xA9>". The cast through uint8_t prevents sign extension, which would print C3 as
            // FFFFFFC3 where char is signed.
            for (char byte : symbol) {
                char name[8];
                std::snprintf(name, sizeof name, "<0x%02X>", unsigned(uint8_t(byte)));
                if (auto byteId = id(name))
                    ids.push_back(*byteId);
                else if (m_unknown)
                    ids.push_back(*m_unknown);
            }
        } else if (m_unknown) {
            ids.push_back(*m_unknown);
        }
    }
    return ids;
}

void BpeModel::encodeWord(const std::string& word, std::vector<int>& ids) const
{
    if (word.empty())
        return;
    {
        std::lock_guard lock(m_cache->mutex);
        const auto cached = m_cache->ids.find(word);
        if (cached != m_cache->ids.end()) {
            ids.insert(ids.end(), cached->second.begin(), cached->second.end());
            return;
        }
    }
    // Merging runs without the lock, so a long word does not hold up other threads. Two threads
    // may compute the same word; emplace then keeps the first entry, and both results are equal.
    std::vector<int> merged = mergeWord(word);
    ids.insert(ids.end(), merged.begin(), merged.end());
    std::lock_guard lock(m_cache->mutex);
    // The limit counts words, not bytes. A full cache is emptied as a whole, which needs no record
    // of use.
    if (m_cache->ids.size() >= kCacheLimit)
        m_cache->ids.clear();
    m_cache->ids.emplace(word, std::move(merged));
}

} // namespace llm
