#include "engines/llm/ChatFormat.h"

#include "engines/llm/ModelError.h"

#include <ctime>

namespace llm {

namespace {

/// Jinja's trim: white space off both ends.
std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\r\f\v";
    const size_t begin = text.find_first_not_of(space);
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

} // namespace

ChatFormat ChatFormat::fromTemplate(const std::optional<std::string>& chatTemplate,
                                    const std::optional<std::string>& bosToken)
{
    if (!chatTemplate || chatTemplate->empty())
        throw NoChatTemplateError();
    ChatFormat format;
    if (chatTemplate->find("<|im_start|>") != std::string::npos) {
        format.m_kind = Kind::ChatMl;
    } else if (chatTemplate->find("<|start_header_id|>") != std::string::npos) {
        format.m_kind = Kind::Llama3Header;
        format.m_knowledgeDate = chatTemplate->find("Cutting Knowledge Date") != std::string::npos;
        if (chatTemplate->find("bos_token") != std::string::npos)
            format.m_bos = bosToken.value_or("");
        else if (chatTemplate->find("<|begin_of_text|>") != std::string::npos)
            format.m_bos = "<|begin_of_text|>";
    } else {
        throw ModelError("This model's chat template is of a kind the built-in runtime does not know");
    }
    return format;
}

std::string ChatFormat::render(const std::string& system, const std::string& user, const std::string& today) const
{
    if (m_kind == Kind::ChatMl) {
        std::string text;
        if (!system.empty())
            text += "<|im_start|>system\n" + system + "<|im_end|>\n";
        text += "<|im_start|>user\n" + user + "<|im_end|>\n";
        text += "<|im_start|>assistant\n";
        return text;
    }
    std::string text = m_bos + "<|start_header_id|>system<|end_header_id|>\n\n";
    if (m_knowledgeDate)
        text += "Cutting Knowledge Date: December 2023\nToday Date: " + today + "\n\n";
    text += trimmed(system) + "<|eot_id|>";
    text += "<|start_header_id|>user<|end_header_id|>\n\n" + trimmed(user) + "<|eot_id|>";
    text += "<|start_header_id|>assistant<|end_header_id|>\n\n";
    return text;
}

std::string ChatFormat::todayText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[32];
    std::snprintf(text, sizeof text, "%02d %s %04d", local.tm_mday, months[local.tm_mon], local.tm_year + 1900);
    return text;
}

} // namespace llm
