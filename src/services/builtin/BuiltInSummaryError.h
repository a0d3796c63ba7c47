#pragma once

#include <QString>

#include <stdexcept>

/// A failure of the on-device summariser; what() is the message shown on the
/// failed item. Cancellation is never one of these (see CancellationError).
class BuiltInSummaryError : public std::runtime_error
{
public:
    enum class Case {
        /// "“<id>” isn't a valid Hugging Face model id — fix it in Settings."
        invalidModelID,
        /// "Couldn't fetch the file list for “<id>” from Hugging Face — check the model id and your connection."
        modelListingFailed,
        /// "Downloading <file> failed (HTTP <status>)."
        downloadFailed,
        /// "“<id>” is a model of type “<type>”, which the on-device runtime can't run — it runs the
        /// Qwen 3 and Llama 3 families. Choose another model in Settings."
        unsupportedModel,
    };

    static BuiltInSummaryError invalidModelID(const QString& modelID);
    static BuiltInSummaryError modelListingFailed(const QString& modelID);
    static BuiltInSummaryError downloadFailed(const QString& file, int status);
    static BuiltInSummaryError unsupportedModel(const QString& modelID, const QString& modelType);

    Case kind() const { return m_kind; }
    /// The model id (the model type of an unsupported model), or the file name of a failed download.
    QString detail() const { return m_detail; }
    /// The HTTP status of a failed download, otherwise 0.
    int status() const { return m_status; }
    QString message() const { return QString::fromStdString(what()); }

private:
    BuiltInSummaryError(Case kind, const QString& detail, int status, const QString& message);

    Case m_kind;
    QString m_detail;
    int m_status;
};
