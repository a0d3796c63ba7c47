#pragma once

#include <optional>
#include <string>
#include <vector>

namespace llm {

class Tokenizer;

/// The conversation layouts of the supported families, recognised from the
/// model's chat template. The runtime does not interpret Jinja: it writes the
/// text the family's template renders for a system message, one user message
/// and the generation prompt.
///
/// Only the layout's own markers become control tokens: the messages are
/// outside text (a transcript, a title), so a marker spelled out in them is
/// encoded as ordinary text.
class ChatFormat
{
public:
    enum class Kind {
        ChatMl,       // Qwen: <|im_start|>role\ncontent<|im_end|>\n ... <|im_start|>assistant\n
        Llama3Header, // Llama 3: <|start_header_id|>role<|end_header_id|>\n\ncontent<|eot_id|>
    };

    /// A stretch of the prompt: one of the layout's markers, or text.
    struct Piece
    {
        std::string text;
        bool marker = false;
    };

    /// The format of a chat template; throws NoChatTemplateError without one
    /// and ModelError for a template of another layout.
    static ChatFormat fromTemplate(const std::optional<std::string>& chatTemplate,
                                   const std::optional<std::string>& bosToken);

    /// The prompt for `system` (may be empty) and `user`, ending where the
    /// assistant's reply begins, as markers and the text between them
    /// (consecutive text joined). `today` is the date Llama 3's system header
    /// shows, as "26 Jul 2024".
    std::vector<Piece> pieces(const std::string& system, const std::string& user, const std::string& today) const;
    /// The same prompt as one text, markers spelled out.
    std::string render(const std::string& system, const std::string& user, const std::string& today) const;
    /// The prompt's token ids: each marker its special token, the text between
    /// markers encoded as plain text.
    std::vector<int> encode(const Tokenizer& tokenizer, const std::string& system, const std::string& user,
                            const std::string& today) const;

    /// Throws ModelError unless every marker this layout writes is a special
    /// token of `tokenizer` (else a marker could not be told from text).
    void checkMarkers(const Tokenizer& tokenizer) const;

    /// Today's date in the form Llama 3's template asks for ("%d %b %Y").
    static std::string todayText();

    Kind kind() const { return m_kind; }

private:
    std::vector<std::string> markers() const;

    Kind m_kind = Kind::ChatMl;
    bool m_knowledgeDate = false; // the template writes "Cutting Knowledge Date" lines
    std::string m_bos;
};

} // namespace llm
