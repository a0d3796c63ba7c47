#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

/// One chunk of a streamed OpenAI-style chat completion: the JSON text after
/// "data: " on one line. Members not listed are ignored; a null member
/// counts as absent.
struct SummaryChatChunk {
    struct Choice {
        struct Delta {
            std::optional<QString> content;
        };
        std::optional<Delta> delta;
        std::optional<QString> finishReason; ///< "finish_reason"
    };
    struct APIError {
        std::optional<QString> message;
    };

    std::optional<QList<Choice>> choices;
    std::optional<APIError> error;

    /// None when the text is not a JSON object or a listed member (in any
    /// element of "choices") has another JSON type.
    static std::optional<SummaryChatChunk> decode(const QByteArray& json);
};
