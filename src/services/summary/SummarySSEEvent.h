#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// One event of Anthropic's streamed Messages reply: the JSON text after
/// "data: " on one line. Members not listed are ignored; a null member
/// counts as absent.
struct SummarySSEEvent {
    struct Delta {
        std::optional<QString> type;
        std::optional<QString> text;
        std::optional<QString> stopReason; ///< "stop_reason"
    };
    struct APIError {
        std::optional<QString> type;
        std::optional<QString> message;
    };

    QString type;
    std::optional<Delta> delta;
    std::optional<APIError> error;

    /// None when the text is not a JSON object, has no string "type", or a
    /// listed member has another JSON type.
    static std::optional<SummarySSEEvent> decode(const QByteArray& json);
};
