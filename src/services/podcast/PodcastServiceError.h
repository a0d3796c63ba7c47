#pragma once

#include <QString>

#include <stdexcept>

/// A failure of the podcast service; what() is the message shown on the
/// failed item. Cancellation is never one of these (see CancellationError).
class PodcastServiceError : public std::runtime_error
{
public:
    enum class Case {
        /// "Could not look up the episode: " + detail
        lookupFailed,
        /// "Could not download the episode audio: " + detail
        downloadFailed,
        /// the episode is not among the show's episodes that the catalogue lists
        episodeNotFound,
        /// the episode has no usable audio address
        noAudioURL,
    };

    static PodcastServiceError lookupFailed(const QString& detail);
    static PodcastServiceError downloadFailed(const QString& detail);
    static PodcastServiceError episodeNotFound();
    static PodcastServiceError noAudioURL();

    Case kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString message() const { return QString::fromStdString(what()); }

    static QString messageFor(Case kind, const QString& detail);

private:
    PodcastServiceError(Case kind, const QString& detail);

    Case m_kind;
    QString m_detail;
};
