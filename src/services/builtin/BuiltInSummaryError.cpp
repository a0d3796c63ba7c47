/*
 * Turns each way the on-device summariser can fail into one exception that carries a case, the
 * value at fault and the finished user text. The factories compose the text and pass it to the
 * private constructor, which stores it as UTF-8 in std::runtime_error, so what() and message()
 * give the same words.
 */
#include "services/builtin/BuiltInSummaryError.h"

BuiltInSummaryError::BuiltInSummaryError(Case kind, const QString& detail, int status, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_detail(detail)
    , m_status(status)
{
}

BuiltInSummaryError BuiltInSummaryError::invalidModelID(const QString& modelID)
{
    return {Case::invalidModelID, modelID, 0,
            QStringLiteral("\u201C") + modelID
                + QStringLiteral("\u201D isn't a valid Hugging Face model id \u2014 fix it in Settings.")};
}

BuiltInSummaryError BuiltInSummaryError::modelListingFailed(const QString& modelID)
{
    return {Case::modelListingFailed, modelID, 0,
            QStringLiteral("Couldn't fetch the file list for \u201C") + modelID
                + QStringLiteral("\u201D from Hugging Face \u2014 check the model id and your connection.")};
}

BuiltInSummaryError BuiltInSummaryError::unsupportedModel(const QString& modelID, const QString& modelType)
{
    // The type goes into detail; the model id is found only in the message.
    return {Case::unsupportedModel, modelType, 0,
            QStringLiteral("\u201C") + modelID + QStringLiteral("\u201D is a model of type \u201C") + modelType
                + QStringLiteral("\u201D, which the on-device runtime can't run \u2014 it runs the Qwen 3 and Llama 3 "
                                 "families. Choose another model in Settings.")};
}

BuiltInSummaryError BuiltInSummaryError::downloadFailed(const QString& file, int status)
{
    // For "config.json" and 404 the text reads "Downloading config.json failed (HTTP 404)."
    return {Case::downloadFailed, file, status,
            QStringLiteral("Downloading ") + file + QStringLiteral(" failed (HTTP ") + QString::number(status)
                + QStringLiteral(").")};
}
