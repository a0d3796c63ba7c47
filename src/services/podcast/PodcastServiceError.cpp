/*
 * Builds the podcast errors. Each factory hands its case to the private constructor, which has
 * messageFor() write the whole sentence into the runtime_error base, so what() is ready to show.
 * The bare detail is kept beside it, without the sentence around it.
 */
#include "services/podcast/PodcastServiceError.h"

PodcastServiceError::PodcastServiceError(Case kind, const QString& detail)
    : std::runtime_error(messageFor(kind, detail).toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

PodcastServiceError PodcastServiceError::lookupFailed(const QString& detail)
{
    return {Case::lookupFailed, detail};
}

PodcastServiceError PodcastServiceError::downloadFailed(const QString& detail)
{
    return {Case::downloadFailed, detail};
}

// The text for this case is fixed, so the detail stays empty; the same goes for noAudioURL().
PodcastServiceError PodcastServiceError::episodeNotFound()
{
    return {Case::episodeNotFound, {}};
}

PodcastServiceError PodcastServiceError::noAudioURL()
{
    return {Case::noAudioURL, {}};
}

QString PodcastServiceError::messageFor(Case kind, const QString& detail)
{
    switch (kind) {
    case Case::lookupFailed:
        return QStringLiteral("Could not look up the episode: ") + detail;
    case Case::downloadFailed:
        return QStringLiteral("Could not download the episode audio: ") + detail;
    case Case::episodeNotFound:
        return QStringLiteral("Apple's catalog only lists a show's latest ~300 episodes \u2014 this one wasn't among "
                              "them. Try dropping the episode's audio file instead.");
    case Case::noAudioURL:
        return QStringLiteral("This episode has no public audio file \u2014 it may be subscriber-only.");
    }
    // Reached only with a value outside the enumeration, as each case above returns.
    return {};
}
