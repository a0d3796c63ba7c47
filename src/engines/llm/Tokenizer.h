#pragma once

#include "engines/llm/BpeModel.h"
#include "engines/llm/PreTokenizer.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace llm {

class JsonFields;

/// A token outside the model's merges: the added_tokens of tokenizer.json.
struct AddedToken
{
    int id = 0;
    std::string content;
    bool special = false;
    bool lstrip = false;
    bool rstrip = false;
    bool singleWord = false;
};

/// The byte-level BPE tokenizer of a model folder (tokenizer.json, with the
/// special tokens' names from tokenizer_config.json). Encoding finds added
/// tokens in the text first (leftmost, longest), normalises the text between
/// them (NFC when the file asks), pre-tokenizes it and runs BPE per word.
/// Only byte-level BPE files are taken (those of Llama 3 and Qwen 3): a file
/// without a pre-tokenizer that cuts byte-level words, with an id beyond its
/// number of entries, or nested deeper than a real file is refused.
/// Immutable after loading and safe to share between threads.
class Tokenizer
{
public:
    /// Reads tokenizer.json and tokenizer_config.json; throws ModelError.
    static Tokenizer load(const std::filesystem::path& folder);
    /// Reads a tokenizer.json text (tokenizerConfig may be empty).
    static Tokenizer fromJson(const std::string& tokenizerJson, const std::string& tokenizerConfigJson);

    /// Token ids of `text`; with addSpecialTokens the post-processor's tokens
    /// (such as Llama's <|begin_of_text|>) are added around them.
    std::vector<int> encode(std::string_view text, bool addSpecialTokens = false) const;
    /// Token ids of text that someone else wrote (a transcript, a title): a
    /// special token spelled out in it is encoded as the characters it is
    /// made of, as reference tokenizers do with special-token parsing off.
    /// Added tokens that are not special (such as <think>) are still found.
    std::vector<int> encodePlain(std::string_view text) const;
    /// The text of `ids` (invalid UTF-8 becomes U+FFFD).
    std::string decode(const std::vector<int>& ids, bool skipSpecialTokens = false) const;
    /// The bytes one token stands for (empty for an unknown id).
    std::string tokenBytes(int id) const;

    std::optional<int> tokenToId(const std::string& token) const;
    std::optional<std::string> idToToken(int id) const;
    bool isSpecial(int id) const;
    /// One more than the largest id this tokenizer produces.
    int64_t idLimit() const { return int64_t(m_idToToken.size()); }
    /// Whether text is put in Unicode normal form C before it is encoded.
    bool normalizesNfc() const { return m_nfc; }

    std::optional<std::string> bosToken() const { return m_bosToken; }
    std::optional<std::string> eosToken() const { return m_eosToken; }
    std::optional<std::string> unknownToken() const { return m_unknownToken; }
    /// The chat template of tokenizer_config.json, when it has one.
    const std::optional<std::string>& chatTemplate() const { return m_chatTemplate; }

private:
    Tokenizer(BpeModel model, PreTokenizer preTokenizer);
    static Tokenizer fromParsed(const JsonFields& json);
    void readAddedTokens(const nlohmann::json& list);
    void indexIds();
    void checkByteLevel() const;
    std::vector<int> encode(std::string_view text, bool addSpecialTokens, bool findSpecialTokens) const;
    void encodeText(std::string_view text, std::vector<int>& ids) const;
    const AddedToken* addedTokenAt(std::string_view text, size_t at, bool findSpecialTokens) const;
    void readConfig(const std::string& tokenizerConfigJson);

    BpeModel m_model;
    PreTokenizer m_preTokenizer;
    bool m_nfc = false;
    std::vector<AddedToken> m_added; // longest content first
    std::vector<std::string> m_idToToken;
    std::vector<int> m_prefixIds, m_suffixIds; // post-processor tokens
    std::optional<std::string> m_bosToken, m_eosToken, m_unknownToken, m_chatTemplate;
};

} // namespace llm
