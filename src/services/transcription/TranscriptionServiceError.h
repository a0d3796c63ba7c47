#pragma once

#include <QString>

#include <stdexcept>

/// Why a file could not be prepared for transcription; what() is the message
/// shown on the failed item.
class TranscriptionServiceError : public std::runtime_error
{
public:
    enum class Case { audioExtractionFailed, noAudioTrack };

    static TranscriptionServiceError audioExtractionFailed(const QString& detail)
    {
        return TranscriptionServiceError(Case::audioExtractionFailed, QStringLiteral("Audio extraction failed: ") + detail);
    }
    static TranscriptionServiceError noAudioTrack()
    {
        return TranscriptionServiceError(Case::noAudioTrack, QStringLiteral("The file has no audio track."));
    }

    Case kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }

private:
    TranscriptionServiceError(Case kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }
    Case m_kind;
};
