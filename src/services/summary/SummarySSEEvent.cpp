/*
 * Decodes one JSON text into an event, with decode reading the top level and handing the nested
 * objects to decodeDelta and decodeError. A value of the wrong type at either level rejects the
 * whole event, while missing optional members are simply left empty. Which members belong to which
 * event type is not checked here.
 */
#include "services/summary/SummarySSEEvent.h"

#include "library/folder/JsonFields.h"
#include "services/summary/SummaryJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using JsonFields::optionalString;
using SummaryJson::optionalObject;

std::optional<SummarySSEEvent::Delta> decodeDelta(const QJsonObject& object)
{
    const auto type = optionalString(object, QStringLiteral("type"));
    const auto text = optionalString(object, QStringLiteral("text"));
    const auto stopReason = optionalString(object, QStringLiteral("stop_reason"));
    // Only a wrong type fails here. An object with none of the three members gives a Delta whose
    // fields are all empty.
    if (!type || !text || !stopReason)
        return std::nullopt;
    return SummarySSEEvent::Delta{*type, *text, *stopReason};
}

std::optional<SummarySSEEvent::APIError> decodeError(const QJsonObject& object)
{
    const auto type = optionalString(object, QStringLiteral("type"));
    const auto message = optionalString(object, QStringLiteral("message"));
    if (!type || !message)
        return std::nullopt;
    return SummarySSEEvent::APIError{*type, *message};
}

} // namespace

std::optional<SummarySSEEvent> SummarySSEEvent::decode(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Read with the strict reader, as "type" is the one member an event can't do without.
    const std::optional<QString> type = JsonFields::string(object, QStringLiteral("type"));
    const auto deltaObject = optionalObject(object, QStringLiteral("delta"));
    const auto errorObject = optionalObject(object, QStringLiteral("error"));
    if (!type || !deltaObject || !errorObject)
        return std::nullopt;

    SummarySSEEvent event{*type, std::nullopt, std::nullopt};
    if (*deltaObject) {
        event.delta = decodeDelta(**deltaObject);
        // Without this check, a malformed delta would pass for an event that has none.
        if (!event.delta)
            return std::nullopt;
    }
    if (*errorObject) {
        event.error = decodeError(**errorObject);
        if (!event.error)
            return std::nullopt;
    }
    return event;
}
