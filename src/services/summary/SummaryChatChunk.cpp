/*
 * Checks one JSON text from the outside in and builds a chunk from it: decode takes the document
 * and its two members, decodeChoices walks the array and decodeChoice reads one element. Each step
 * returns an empty optional at the first value of the wrong type and its caller passes that on, so
 * one bad element fails the whole chunk.
 */
#include "services/summary/SummaryChatChunk.h"

#include "library/folder/JsonFields.h"
#include "services/summary/SummaryJson.h"

#include <QJsonDocument>

namespace {

using JsonFields::optionalString;
using SummaryJson::optionalArray;
using SummaryJson::optionalObject;

std::optional<SummaryChatChunk::Choice> decodeChoice(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The outer optional is empty for a wrong type, the inner one for a missing or null member. So
    // {"delta":null} passes the check below and leaves choice.delta empty, while {"delta":5}
    // fails.
    const auto deltaObject = optionalObject(object, QStringLiteral("delta"));
    const auto finishReason = optionalString(object, QStringLiteral("finish_reason"));
    if (!deltaObject || !finishReason)
        return std::nullopt;
    SummaryChatChunk::Choice choice{std::nullopt, *finishReason};
    if (*deltaObject) {
        const auto content = optionalString(**deltaObject, QStringLiteral("content"));
        if (!content)
            return std::nullopt;
        choice.delta = SummaryChatChunk::Choice::Delta{*content};
    }
    return choice;
}

std::optional<QList<SummaryChatChunk::Choice>> decodeChoices(const QJsonArray& array)
{
    QList<SummaryChatChunk::Choice> choices;
    for (const QJsonValue& value : array) {
        std::optional<SummaryChatChunk::Choice> choice = decodeChoice(value);
        if (!choice)
            return std::nullopt;
        choices.append(*choice);
    }
    return choices;
}

} // namespace

std::optional<SummaryChatChunk> SummaryChatChunk::decode(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto choicesArray = optionalArray(object, QStringLiteral("choices"));
    const auto errorObject = optionalObject(object, QStringLiteral("error"));
    if (!choicesArray || !errorObject)
        return std::nullopt;

    SummaryChatChunk chunk;
    if (*choicesArray) {
        // An empty array gives a list with no elements, which stays distinct from a missing
        // "choices", where the optional itself is empty.
        chunk.choices = decodeChoices(**choicesArray);
        if (!chunk.choices)
            return std::nullopt;
    }
    if (*errorObject) {
        const auto message = optionalString(**errorObject, QStringLiteral("message"));
        if (!message)
            return std::nullopt;
        chunk.error = APIError{*message};
    }
    return chunk;
}
