#pragma once

#include <optional>
#include <string>

namespace llm {

/// The conversation layouts of the supported families, recognised from the
/// model's chat template. The runtime does not interpret Jinja: it writes the
/// text the family's template renders for a system message, one user message
/// and the generation prompt.
class ChatFormat
{
public:
    enum class Kind {
        ChatMl,       // Qwen: <|im_start|>role\ncontent<|im_end|>\n ... <|im_start|>assistant\n
        Llama3Header, // Llama 3: <|start_header_id|>role<|end_header_id|>\n\ncontent<|eot_id|>
    };

    /// The format of a chat template; throws NoChatTemplateError without one
    /// and ModelError for a template of another layout.
    static ChatFormat fromTemplate(const std::optional<std::string>& chatTemplate,
                                   const std::optional<std::string>& bosToken);

    /// The prompt text (with its special tokens spelled out) for `system`
    /// (may be empty) and `user`, ending where the assistant's reply begins.
    /// `today` is the date Llama 3's system header shows, as "26 Jul 2024".
    std::string render(const std::string& system, const std::string& user, const std::string& today) const;

    /// Today's date in the form Llama 3's template asks for ("%d %b %Y").
    static std::string todayText();

    Kind kind() const { return m_kind; }

private:
    Kind m_kind = Kind::ChatMl;
    bool m_knowledgeDate = false; // the template writes "Cutting Knowledge Date" lines
    std::string m_bos;
};

} // namespace llm
