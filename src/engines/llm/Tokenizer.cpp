/*
 * Builds a tokenizer from a model folder's JSON files and converts between text and token ids.
 * Loading parses the vocabulary, then the added tokens, then the table from id to text, and last
 * the parts that check ids against that table; the configuration file is applied on top. Encoding
 * scans the text for added tokens and passes the stretches between them through normalisation,
 * word splitting and BPE. Decoding looks ids up in the same table and joins their bytes. After
 * loading, the methods here only read the members.
 */
#include "engines/llm/Tokenizer.h"

#include "engines/llm/ByteLevel.h"
#include "engines/llm/JsonFields.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/Utf8.h"

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

namespace llm {

namespace {

std::string readText(const std::filesystem::path& path, bool required)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (required)
            throw ModelError("The model folder lacks " + path.filename().string());
        // A missing optional file reads like an empty one, and the callers test for empty text.
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bounds the recursion of both readers below. Depth starts at 0, so eight nested sequences pass
// and a ninth throws.
constexpr int kMaxNesting = 8;

bool asksForNfc(const nlohmann::json& normalizer, int depth = 0)
{
    if (normalizer.is_null())
        return false;
    const JsonFields fields(normalizer, "tokenizer.json", "normalizer.");
    const std::string type = fields.text("type", "");
    if (type == "NFC")
        return true;
    if (type == "Sequence") {
        if (depth >= kMaxNesting)
            throw ModelError("tokenizer.json nests its normalizers more than " + std::to_string(kMaxNesting) + " deep");
        bool nfc = false;
        // The recursive call stands left of the || so that steps after an NFC one are still
        // visited, and an unsupported one among them still throws.
        if (const nlohmann::json* steps = fields.array("normalizers"))
            for (const auto& step : *steps)
                nfc = asksForNfc(step, depth + 1) || nfc;
        return nfc;
    }
    // Refused rather than skipped, since text normalised differently would give other ids.
    throw ModelError("The normalizer \"" + type + "\" is not supported");
}

std::string nfc(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        throw ModelError("Unicode normalisation is unavailable");
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    const icu::UnicodeString normalised = normalizer->normalize(source, status);
    std::string out;
    normalised.toUTF8String(out);
    return out;
}

/// The ids that a TemplateProcessing step adds before and after a single
/// sequence; each must be below `entries`.
void readPostProcessor(const nlohmann::json& config, int64_t entries, std::vector<int>& prefix,
                       std::vector<int>& suffix, int depth = 0)
{
    if (config.is_null())
        return;
    const JsonFields fields(config, "tokenizer.json", "post_processor.");
    const std::string type = fields.text("type", "");
    if (type == "Sequence") {
        if (depth >= kMaxNesting)
            throw ModelError("tokenizer.json nests its post-processors more than " + std::to_string(kMaxNesting)
                             + " deep");
        if (const nlohmann::json* steps = fields.array("processors"))
            for (const auto& step : *steps)
                readPostProcessor(step, entries, prefix, suffix, depth + 1);
        return;
    }
    // Unlike an unsupported normalizer, other post-processor types are passed over and add no ids.
    if (type != "TemplateProcessing")
        return;
    // Decides the side on which an id lands: a template of special token A, the sequence, then
    // special token B puts A's ids in prefix and B's in suffix.
    bool seenSequence = false;
    const nlohmann::json* single = fields.array("single");
    if (!single)
        return;
    for (const auto& piece : *single) {
        const JsonFields pieceFields(piece, "tokenizer.json", "post_processor.single.");
        if (pieceFields.has("Sequence")) {
            seenSequence = true;
        } else if (pieceFields.has("SpecialToken")) {
            const std::string name = pieceFields.object("SpecialToken").text("id", "");
            if (!fields.has("special_tokens") || !fields.object("special_tokens").has(name.c_str()))
                throw ModelError("The post-processor names the unknown special token " + name);
            const JsonFields special = fields.object("special_tokens").object(name.c_str());
            // A special token may stand for several ids, which are added in the order listed. The
            // range check keeps each one inside the id table.
            if (const nlohmann::json* ids = special.array("ids"))
                for (const auto& id : *ids)
                    (seenSequence ? suffix : prefix).push_back(int(special.integerValue(id, "ids", 0, entries - 1)));
        }
    }
}

// Takes both spellings of a token in the configuration, a plain string or an object with a
// "content" string. Anything else, such as null, counts as no token.
std::optional<std::string> tokenName(const nlohmann::json& config, const char* key)
{
    if (!config.contains(key))
        return std::nullopt;
    const auto& value = config[key];
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_object() && value.contains("content") && value["content"].is_string())
        return value["content"].get<std::string>();
    return std::nullopt;
}

// Bytes from 0x80 up belong to multi-byte characters and all count as word bytes, so a single-word
// token directly beside any non-ASCII character is not matched.
bool isWordByte(char c)
{
    return std::isalnum(uint8_t(c)) || c == '_' || uint8_t(c) >= 0x80;
}

/// Runs one file's reading; a JSON type error that a check missed still
/// becomes the runtime's own error.
template <typename Read>
auto guarded(const char* file, Read&& read)
{
    try {
        return read();
    } catch (const nlohmann::json::exception& error) {
        throw ModelError(std::string(file) + " holds a value of the wrong kind (" + error.what() + ")");
    }
}

// Lets the readers take an absent member as JSON null. The null is static because a reference to
// it is returned.
const nlohmann::json& memberOrNull(const JsonFields& fields, const char* key)
{
    static const nlohmann::json null;
    const nlohmann::json* value = fields.find(key);
    return value ? *value : null;
}

} // namespace

Tokenizer::Tokenizer(BpeModel model, PreTokenizer preTokenizer)
    : m_model(std::move(model))
    , m_preTokenizer(std::move(preTokenizer))
{
}

// The chat template is taken from the first source that has one: tokenizer_config.json, then
// chat_template.jinja, then chat_template.json.
Tokenizer Tokenizer::load(const std::filesystem::path& folder)
{
    Tokenizer tokenizer = fromJson(readText(folder / "tokenizer.json", true),
                                   readText(folder / "tokenizer_config.json", false));
    if (!tokenizer.m_chatTemplate) {
        const std::string jinja = readText(folder / "chat_template.jinja", false);
        if (!jinja.empty())
            tokenizer.m_chatTemplate = jinja;
    }
    if (!tokenizer.m_chatTemplate) {
        const std::string json = readText(folder / "chat_template.json", false);
        // With exceptions off, empty or malformed text yields a discarded value, which fails
        // is_object. A broken chat_template.json is therefore ignored, while a broken
        // tokenizer_config.json throws.
        const auto parsed = nlohmann::json::parse(json, nullptr, false);
        if (!json.empty() && parsed.is_object() && parsed.contains("chat_template")
            && parsed["chat_template"].is_string())
            tokenizer.m_chatTemplate = parsed["chat_template"].get<std::string>();
    }
    return tokenizer;
}

Tokenizer Tokenizer::fromJson(const std::string& tokenizerJson, const std::string& tokenizerConfigJson)
{
    const auto json = nlohmann::json::parse(tokenizerJson, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("model"))
        throw ModelError("tokenizer.json is not a valid tokenizer file");
    Tokenizer tokenizer = guarded("tokenizer.json", [&] { return fromParsed(JsonFields(json, "tokenizer.json")); });
    guarded("tokenizer_config.json", [&] { tokenizer.readConfig(tokenizerConfigJson); });
    return tokenizer;
}

// The order matters: indexIds counts and places the added tokens, so they are read before it, and
// the post-processor's ids are checked against idLimit, which is 0 until indexIds has run.
Tokenizer Tokenizer::fromParsed(const JsonFields& json)
{
    Tokenizer tokenizer{BpeModel{memberOrNull(json, "model")}, PreTokenizer{memberOrNull(json, "pre_tokenizer")}};
    tokenizer.m_nfc = asksForNfc(memberOrNull(json, "normalizer"));
    if (const nlohmann::json* added = json.array("added_tokens"))
        tokenizer.readAddedTokens(*added);
    tokenizer.indexIds();
    tokenizer.checkByteLevel();
    readPostProcessor(memberOrNull(json, "post_processor"), tokenizer.idLimit(), tokenizer.m_prefixIds,
                      tokenizer.m_suffixIds);
    // The model's own unknown token is the fallback; readConfig runs later and replaces it if the
    // configuration names one.
    const std::string unknown = json.object("model").text("unk_token", "");
    if (!unknown.empty())
        tokenizer.m_unknownToken = unknown;
    return tokenizer;
}

void Tokenizer::readAddedTokens(const nlohmann::json& list)
{
    // Every id must lie below the number of entries (checked in indexIds), so
    // the table of ids can never grow past the file's own size.
    for (const auto& entry : list) {
        const JsonFields fields(entry, "tokenizer.json", "added_tokens.");
        AddedToken token;
        token.id = int(fields.integer("id", 0, INT_MAX));
        token.content = fields.text("content", "");
        token.special = fields.flag("special", false);
        token.lstrip = fields.flag("lstrip", false);
        token.rstrip = fields.flag("rstrip", false);
        token.singleWord = fields.flag("single_word", false);
        if (token.content.empty())
            throw ModelError("tokenizer.json has an added token without content");
        m_added.push_back(std::move(token));
    }
    // With the longest content first, the first hit in addedTokenAt is also the longest. Equal
    // lengths keep the file's order.
    std::stable_sort(m_added.begin(), m_added.end(),
                     [](const AddedToken& a, const AddedToken& b) { return a.content.size() > b.content.size(); });
}

// Fills the table from id to text, and its final size is what idLimit reports. With 100 vocabulary
// entries and 3 added tokens, id 102 is accepted and 103 throws. Ids that no entry uses keep an
// empty string, which idToToken treats as unknown.
void Tokenizer::indexIds()
{
    const size_t entries = m_model.vocabulary().size() + m_added.size();
    auto place = [&](int id, const std::string& text) {
        if (id < 0 || size_t(id) >= entries)
            throw ModelError("tokenizer.json gives a token the id " + std::to_string(id) + ", beyond its "
                             + std::to_string(entries) + " entries");
        if (size_t(id) >= m_idToToken.size())
            m_idToToken.resize(size_t(id) + 1);
        m_idToToken[size_t(id)] = text;
    };
    for (const auto& [symbol, id] : m_model.vocabulary())
        place(id, symbol);
    // Placed after the vocabulary, so an added token that shares an id with a vocabulary entry
    // determines that id's text.
    for (const AddedToken& token : m_added)
        place(token.id, token.content);
}

void Tokenizer::checkByteLevel() const
{
    // Both families' tokenizers are byte-level BPE: without a byte-level
    // pre-tokenizer that cuts words, or without a symbol for every byte, text
    // would be lost (every space dropped) rather than encoded.
    if (!m_preTokenizer.byteLevel() || !m_preTokenizer.splitsWords())
        throw ModelError("tokenizer.json has no pre-tokenizer that cuts text into byte-level words, as the Llama 3 "
                         "and Qwen 3 tokenizers have");
    for (int byte = 0; byte < 256; ++byte) {
        const char c = char(byte);
        if (!m_model.id(ByteLevel::instance().encode(std::string_view(&c, 1))))
            throw ModelError("tokenizer.json's vocabulary has no symbol for the byte " + std::to_string(byte));
    }
}

void Tokenizer::readConfig(const std::string& text)
{
    if (text.empty())
        return;
    const auto config = nlohmann::json::parse(text, nullptr, false);
    if (config.is_discarded() || !config.is_object())
        throw ModelError("tokenizer_config.json is not valid JSON");
    m_bosToken = tokenName(config, "bos_token");
    m_eosToken = tokenName(config, "eos_token");
    // Assigned only when present, so that a configuration without it leaves the model's unknown
    // token in place.
    if (auto unknown = tokenName(config, "unk_token"))
        m_unknownToken = unknown;
    if (config.contains("chat_template")) {
        const auto& chat = config["chat_template"];
        if (chat.is_string()) {
            m_chatTemplate = chat.get<std::string>();
        } else if (chat.is_array()) { // named templates: take "default"
            // The loop does not stop at a hit, so the last "default" wins. Without one the
            // template stays unset and load goes on to the other files.
            for (const auto& named : chat) {
                const JsonFields fields(named, "tokenizer_config.json", "chat_template.");
                if (fields.text("name", "") == "default" && fields.has("template"))
                    m_chatTemplate = fields.text("template", "");
            }
        }
    }
}

// Returns the added token that begins at byte `at`, or null. A candidate rejected by a rule does
// not end the search: if a longer single-word token touches a word byte, a shorter token at the
// same place can still match. `at` must not exceed the text's size, or compare throws.
const AddedToken* Tokenizer::addedTokenAt(std::string_view text, size_t at, bool findSpecialTokens) const
{
    for (const AddedToken& token : m_added) {
        if (token.special && !findSpecialTokens)
            continue;
        // compare cuts the range at the end of the text, so a token longer than what is left
        // simply differs.
        if (text.compare(at, token.content.size(), token.content) != 0)
            continue;
        if (token.singleWord) {
            const size_t end = at + token.content.size();
            if ((at > 0 && isWordByte(text[at - 1])) || (end < text.size() && isWordByte(text[end])))
                continue;
        }
        return &token;
    }
    return nullptr;
}

std::vector<int> Tokenizer::encode(std::string_view text, bool addSpecialTokens) const
{
    return encode(text, addSpecialTokens, true);
}

std::vector<int> Tokenizer::encodePlain(std::string_view text) const
{
    return encode(text, false, false);
}

// `segment` marks where the text not yet encoded begins, and `i` is the place being tested. Take
// "a <x> b" with a token <x> that strips both sides: it matches at 2, `before` moves back to 1,
// "a" is encoded and the id appended. Then `i` goes to 5, past the space to 6, and "b" is left as
// the final segment.
std::vector<int> Tokenizer::encode(std::string_view input, bool addSpecialTokens, bool findSpecialTokens) const
{
    // Done before the scan, so all offsets below refer to the sanitised copy and not to the input.
    const std::string text = utf8::sanitize(input);
    std::vector<int> ids;
    if (addSpecialTokens)
        ids = m_prefixIds;
    size_t segment = 0;
    size_t i = 0;
    while (i < text.size()) {
        const AddedToken* token = addedTokenAt(text, i, findSpecialTokens);
        if (!token) {
            ++i;
            continue;
        }
        size_t before = i;
        // Stops at `segment`, since text before it is already encoded; going further back would
        // make the length below wrap around.
        if (token->lstrip)
            while (before > segment && std::isspace(uint8_t(text[before - 1])))
                --before;
        encodeText(std::string_view(text).substr(segment, before - segment), ids);
        ids.push_back(token->id);
        i += token->content.size();
        if (token->rstrip)
            while (i < text.size() && std::isspace(uint8_t(text[i])))
                ++i;
        segment = i;
    }
    encodeText(std::string_view(text).substr(segment), ids);
    if (addSpecialTokens)
        ids.insert(ids.end(), m_suffixIds.begin(), m_suffixIds.end());
    return ids;
}

// Appends to ids. Normalisation happens here, after the cutting, so added tokens are matched
// against text that is not yet normalised. The text is empty when two added tokens touch or one
// stands at either end.
void Tokenizer::encodeText(std::string_view text, std::vector<int>& ids) const
{
    if (text.empty())
        return;
    const std::string normalised = m_nfc ? nfc(text) : std::string(text);
    for (const std::string& word : m_preTokenizer.split(normalised))
        m_model.encodeWord(word, ids);
}

std::string Tokenizer::tokenBytes(int id) const
{
    if (id < 0 || size_t(id) >= m_idToToken.size())
        return {};
    const std::string& token = m_idToToken[size_t(id)];
    // When the text does not decode as byte-level symbols, it is returned as it stands.
    if (m_preTokenizer.byteLevel())
        if (auto bytes = ByteLevel::instance().decode(token))
            return *bytes;
    return token;
}

std::string Tokenizer::decode(const std::vector<int>& ids, bool skipSpecialTokens) const
{
    std::string bytes;
    for (int id : ids)
        if (!(skipSpecialTokens && isSpecial(id)))
            bytes += tokenBytes(id);
    // Sanitised once after joining, because a character's bytes may be spread over several tokens;
    // cleaning each token alone would destroy such characters.
    return utf8::sanitize(bytes);
}

// Added tokens are searched first, so one of them wins over a vocabulary symbol with the same
// text.
std::optional<int> Tokenizer::tokenToId(const std::string& token) const
{
    for (const AddedToken& added : m_added)
        if (added.content == token)
            return added.id;
    return m_model.id(token);
}

std::optional<std::string> Tokenizer::idToToken(int id) const
{
    if (id < 0 || size_t(id) >= m_idToToken.size() || m_idToToken[size_t(id)].empty())
        return std::nullopt;
    return m_idToToken[size_t(id)];
}

// Scans the added tokens, so an id known only from the vocabulary, or not known at all, is not
// special.
bool Tokenizer::isSpecial(int id) const
{
    return std::any_of(m_added.begin(), m_added.end(),
                       [id](const AddedToken& token) { return token.id == id && token.special; });
}

} // namespace llm
