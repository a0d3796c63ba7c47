#include "engines/llm/Tokenizer.h"

#include "engines/llm/ByteLevel.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/Utf8.h"

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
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
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool asksForNfc(const nlohmann::json& normalizer)
{
    if (normalizer.is_null())
        return false;
    const std::string type = normalizer.value("type", "");
    if (type == "NFC")
        return true;
    if (type == "Sequence") {
        bool nfc = false;
        for (const auto& step : normalizer.value("normalizers", nlohmann::json::array()))
            nfc = asksForNfc(step) || nfc;
        return nfc;
    }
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

/// The ids that a TemplateProcessing step adds before and after a single sequence.
void readPostProcessor(const nlohmann::json& config, std::vector<int>& prefix, std::vector<int>& suffix)
{
    if (config.is_null())
        return;
    const std::string type = config.value("type", "");
    if (type == "Sequence") {
        for (const auto& step : config.value("processors", nlohmann::json::array()))
            readPostProcessor(step, prefix, suffix);
        return;
    }
    if (type != "TemplateProcessing")
        return;
    bool seenSequence = false;
    const auto specials = config.value("special_tokens", nlohmann::json::object());
    for (const auto& piece : config.value("single", nlohmann::json::array())) {
        if (piece.contains("Sequence")) {
            seenSequence = true;
        } else if (piece.contains("SpecialToken")) {
            const std::string name = piece["SpecialToken"].value("id", "");
            if (!specials.contains(name))
                throw ModelError("The post-processor names the unknown special token " + name);
            for (const auto& id : specials[name].value("ids", nlohmann::json::array()))
                (seenSequence ? suffix : prefix).push_back(id.get<int>());
        }
    }
}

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

bool isWordByte(char c)
{
    return std::isalnum(uint8_t(c)) || c == '_' || uint8_t(c) >= 0x80;
}

} // namespace

Tokenizer::Tokenizer(BpeModel model, PreTokenizer preTokenizer)
    : m_model(std::move(model))
    , m_preTokenizer(std::move(preTokenizer))
{
}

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
    Tokenizer tokenizer{BpeModel{json["model"]}, PreTokenizer{json.value("pre_tokenizer", nlohmann::json())}};
    tokenizer.m_nfc = asksForNfc(json.value("normalizer", nlohmann::json()));
    for (const auto& entry : json.value("added_tokens", nlohmann::json::array())) {
        AddedToken token;
        token.id = entry.value("id", -1);
        token.content = entry.value("content", "");
        token.special = entry.value("special", false);
        token.lstrip = entry.value("lstrip", false);
        token.rstrip = entry.value("rstrip", false);
        token.singleWord = entry.value("single_word", false);
        if (token.id < 0 || token.content.empty())
            throw ModelError("tokenizer.json has an added token without an id or content");
        tokenizer.m_added.push_back(std::move(token));
    }
    std::stable_sort(tokenizer.m_added.begin(), tokenizer.m_added.end(),
                     [](const AddedToken& a, const AddedToken& b) { return a.content.size() > b.content.size(); });
    for (const auto& [symbol, id] : tokenizer.m_model.vocabulary()) {
        if (id < 0)
            continue;
        if (size_t(id) >= tokenizer.m_idToToken.size())
            tokenizer.m_idToToken.resize(size_t(id) + 1);
        tokenizer.m_idToToken[size_t(id)] = symbol;
    }
    for (const AddedToken& token : tokenizer.m_added) {
        if (size_t(token.id) >= tokenizer.m_idToToken.size())
            tokenizer.m_idToToken.resize(size_t(token.id) + 1);
        tokenizer.m_idToToken[size_t(token.id)] = token.content;
    }
    readPostProcessor(json.value("post_processor", nlohmann::json()), tokenizer.m_prefixIds, tokenizer.m_suffixIds);
    if (json["model"].contains("unk_token") && json["model"]["unk_token"].is_string())
        tokenizer.m_unknownToken = json["model"]["unk_token"].get<std::string>();
    tokenizer.readConfig(tokenizerConfigJson);
    return tokenizer;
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
    if (auto unknown = tokenName(config, "unk_token"))
        m_unknownToken = unknown;
    if (config.contains("chat_template")) {
        const auto& chat = config["chat_template"];
        if (chat.is_string()) {
            m_chatTemplate = chat.get<std::string>();
        } else if (chat.is_array()) { // named templates: take "default"
            for (const auto& named : chat)
                if (named.value("name", "") == "default" && named.contains("template"))
                    m_chatTemplate = named["template"].get<std::string>();
        }
    }
}

const AddedToken* Tokenizer::addedTokenAt(std::string_view text, size_t at) const
{
    for (const AddedToken& token : m_added) {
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

std::vector<int> Tokenizer::encode(std::string_view input, bool addSpecialTokens) const
{
    const std::string text = utf8::sanitize(input);
    std::vector<int> ids;
    if (addSpecialTokens)
        ids = m_prefixIds;
    size_t segment = 0;
    size_t i = 0;
    while (i < text.size()) {
        const AddedToken* token = addedTokenAt(text, i);
        if (!token) {
            ++i;
            continue;
        }
        size_t before = i;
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
    return utf8::sanitize(bytes);
}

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

bool Tokenizer::isSpecial(int id) const
{
    return std::any_of(m_added.begin(), m_added.end(),
                       [id](const AddedToken& token) { return token.id == id && token.special; });
}

} // namespace llm
