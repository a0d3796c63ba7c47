/*
 * Recognises a chat layout from strings in the template and writes prompts in it. pieces is the
 * single description of each layout; render joins its pieces into text and encode turns them into
 * token ids, so the two cannot drift apart. Keeping markers separate from text until encoding is
 * what stops a marker spelled out in a message from becoming a control token.
 */
#include "engines/llm/ChatFormat.h"

#include "engines/llm/ModelError.h"
#include "engines/llm/Tokenizer.h"
#include "engines/llm/Utf8.h"

#include <ctime>

namespace llm {

ChatFormat ChatFormat::fromTemplate(const std::optional<std::string>& chatTemplate,
                                    const std::optional<std::string>& bosToken)
{
    if (!chatTemplate || chatTemplate->empty())
        throw NoChatTemplateError();
    ChatFormat format;
    // The order matters: a template containing both telltale markers is treated as ChatMl.
    if (chatTemplate->find("<|im_start|>") != std::string::npos) {
        format.m_kind = Kind::ChatMl;
    } else if (chatTemplate->find("<|start_header_id|>") != std::string::npos) {
        format.m_kind = Kind::Llama3Header;
        format.m_knowledgeDate = chatTemplate->find("Cutting Knowledge Date") != std::string::npos;
        // A template that mentions the bos_token variable takes the caller's token; otherwise a
        // literal marker in the template is used. An empty m_bos means that no such marker is
        // written.
        if (chatTemplate->find("bos_token") != std::string::npos)
            format.m_bos = bosToken.value_or("");
        else if (chatTemplate->find("<|begin_of_text|>") != std::string::npos)
            format.m_bos = "<|begin_of_text|>";
    } else {
        throw ModelError("This model's chat template is of a kind the built-in runtime does not know");
    }
    return format;
}

std::vector<ChatFormat::Piece> ChatFormat::pieces(const std::string& system, const std::string& user,
                                                  const std::string& today) const
{
    std::vector<Piece> out;
    auto marker = [&](const std::string& name) { out.push_back({name, true}); };
    // Adjacent text is joined so that the tokenizer sees one run; encoding the parts separately
    // could prevent merges across their boundary.
    auto text = [&](const std::string& content) {
        if (!out.empty() && !out.back().marker)
            out.back().text += content;
        else
            out.push_back({content, false});
    };
    if (m_kind == Kind::ChatMl) {
        auto message = [&](const std::string& role, const std::string& content) {
            marker("<|im_start|>");
            text(role + "\n" + content);
            marker("<|im_end|>");
            text("\n");
        };
        // An empty system message is left out altogether. For the user text "Hi" the pieces are
        // then <|im_start|>, "user\nHi", <|im_end|>, "\n", <|im_start|>, "assistant\n".
        if (!system.empty())
            message("system", system);
        message("user", user);
        marker("<|im_start|>");
        text("assistant\n");
        return out;
    }
    auto header = [&](const std::string& role) {
        marker("<|start_header_id|>");
        text(role);
        marker("<|end_header_id|>");
        text("\n\n");
    };
    if (!m_bos.empty())
        marker(m_bos);
    // Unlike ChatMl, this layout writes the system block even when `system` is empty. The empty
    // text then merges into the preceding line breaks and adds no piece.
    header("system");
    if (m_knowledgeDate)
        text("Cutting Knowledge Date: December 2023\nToday Date: " + today + "\n\n");
    // Messages are trimmed in this layout only; ChatMl passes them through unchanged.
    text(std::string(utf8::trimWhiteSpace(system)));
    marker("<|eot_id|>");
    header("user");
    text(std::string(utf8::trimWhiteSpace(user)));
    marker("<|eot_id|>");
    header("assistant");
    return out;
}

std::string ChatFormat::render(const std::string& system, const std::string& user, const std::string& today) const
{
    std::string text;
    for (const Piece& piece : pieces(system, user, today))
        text += piece.text;
    return text;
}

std::vector<int> ChatFormat::encode(const Tokenizer& tokenizer, const std::string& system, const std::string& user,
                                    const std::string& today) const
{
    std::vector<int> ids;
    for (const Piece& piece : pieces(system, user, today)) {
        if (!piece.marker) {
            const std::vector<int> text = tokenizer.encodePlain(piece.text);
            ids.insert(ids.end(), text.begin(), text.end());
        } else if (const auto id = tokenizer.tokenToId(piece.text)) {
            ids.push_back(*id);
        } else {
            // A missing marker is an error, because spelling it out as text would change the
            // structure of the prompt.
            throw ModelError("The tokenizer lacks the chat marker " + piece.text);
        }
    }
    return ids;
}

// Must name each marker that pieces can write for the layout, since checkMarkers tests just this
// list.
std::vector<std::string> ChatFormat::markers() const
{
    if (m_kind == Kind::ChatMl)
        return {"<|im_start|>", "<|im_end|>"};
    std::vector<std::string> names{"<|start_header_id|>", "<|end_header_id|>", "<|eot_id|>"};
    if (!m_bos.empty())
        names.push_back(m_bos);
    return names;
}

void ChatFormat::checkMarkers(const Tokenizer& tokenizer) const
{
    for (const std::string& name : markers()) {
        const auto id = tokenizer.tokenToId(name);
        if (!id || !tokenizer.isSpecial(*id))
            throw ModelError("The chat template's marker " + name + " is not a special token of tokenizer.json");
    }
}

std::string ChatFormat::todayText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A fixed table keeps the month names English; strftime's %b would follow the process locale.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[32];
    // tm_mon counts from 0 and tm_year from 1900, so day 26, month 6, year 124 gives "26 Jul
    // 2024".
    std::snprintf(text, sizeof text, "%02d %s %04d", local.tm_mday, months[local.tm_mon], local.tm_year + 1900);
    return text;
}

} // namespace llm
