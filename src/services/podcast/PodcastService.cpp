/*
 * Finds a podcast episode through a catalogue's HTTP lookup and downloads its audio into a folder.
 * The two are separate calls: the lookup yields a PodcastEpisode, which the caller hands to the
 * download together with the episode's id. The file's name is built from the title, the id and the
 * address's extension, so the same episode lands on the same path again. Both calls share the
 * network object and the configuration, turn the transfer errors they expect into
 * PodcastServiceError and let other exceptions through unchanged.
 */
#include "services/podcast/PodcastService.h"

#include "BuildSettings.h"
#include "platform/files/FileError.h"
#include "platform/net/HttpGet.h"
#include "platform/net/HttpTransferError.h"
#include "platform/net/ResumableDownload.h"
#include "services/podcast/PodcastLookupResponse.h"

#include <QDir>
#include <QFile>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype titleCharacters = 80;
// The usual file system limit for one name, counted in UTF-8 bytes. The character limit alone does
// not keep to it, as 80 characters of four bytes each already take 320.
constexpr qsizetype maximumNameBytes = 255;
const QString untitled = QStringLiteral("Podcast episode");

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

std::optional<QUrl> webAddress(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Strict parsing makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl url(*text, QUrl::StrictMode);
    return isWebAddress(url) ? std::optional<QUrl>(url) : std::nullopt;
}

// No separators and no control characters in a file name.
QString withoutUnsafeCharacters(QString text)
{
    text.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('-'));
    for (QChar& character : text) {
        if (character.category() == QChar::Other_Control)
            character = QLatin1Char(' ');
    }
    return text;
}

// The first `count` user-perceived characters.
QString leadingCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = boundaries.toNextBoundary();
        // No boundary is left, so a text shorter than `count` is kept whole. Cutting only at
        // grapheme boundaries never splits a surrogate pair or a letter from its accent.
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

// Drops the last user-perceived character.
QString withoutLastCharacter(const QString& text)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    boundaries.toEnd();
    const qsizetype previous = boundaries.toPreviousBoundary();
    // An empty text has no previous boundary and gives -1, and left() with a negative length would
    // return the whole string; hence the floor of zero.
    return text.left(std::max<qsizetype>(previous, 0));
}

QString audioExtension(const QUrl& audioURL)
{
    // path() leaves out the query, so "/a/show.MP3?x=1" gives "mp3". A name without a dot, with
    // only a leading dot, or with an ending that is too long or holds other characters falls back
    // to "mp3".
    const QString name = audioURL.path().section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    const bool usable = !extension.isEmpty() && extension.size() <= 4
        && std::all_of(extension.begin(), extension.end(), [](QChar c) { return c.isLetterOrNumber(); });
    return usable ? extension.toLower() : QStringLiteral("mp3");
}

// Only the audio address is required. A missing title gets the placeholder, and an unusable
// artwork address is dropped without failing the lookup.
PodcastEpisode episodeOf(const PodcastLookupResponse::Result& result)
{
    const std::optional<QUrl> audio = webAddress(result.episodeUrl);
    if (!audio)
        throw PodcastServiceError::noAudioURL();
    std::optional<double> duration;
    if (result.trackTimeMillis)
        duration = *result.trackTimeMillis / 1000.0;
    return {result.trackName.value_or(untitled), *audio, duration, webAddress(result.artworkUrl600)};
}

// The fraction received, or a status while the whole size is unknown.
WorkProgress receivedProgress(qint64 received, std::optional<qint64> total)
{
    // An unknown total becomes NaN and a total of zero gives NaN or infinity, so one finiteness
    // test covers both. 50 of 200 bytes gives 0.25; more bytes than announced are held at 1.
    const double fraction = total ? static_cast<double>(received) / static_cast<double>(*total) : qQNaN();
    if (!std::isfinite(fraction))
        return WorkProgress::busy(QStringLiteral("Downloading…"));
    return WorkProgress::at(std::clamp(fraction, 0.0, 1.0));
}

} // namespace

PodcastService::Configuration PodcastService::Configuration::defaults()
{
    return {QUrl(QString::fromUtf8(BuildSettings::podcastLookupBaseUrl))};
}

PodcastService::PodcastService(QObject* parent)
    : PodcastService(Configuration::defaults(), parent)
{
}

PodcastService::PodcastService(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
}

QUrl PodcastService::lookupURL(const PodcastLink::Parsed& link) const
{
    QUrl url = m_configuration.lookupBaseURL;
    // Appended, so that a path already in the base address is kept: "/v1" becomes "/v1/lookup". A
    // base ending in a slash would get two.
    url.setPath(url.path() + QStringLiteral("/lookup"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), link.showID);
    query.addQueryItem(QStringLiteral("entity"), QStringLiteral("podcastEpisode"));
    // The lookup asks for the show's episodes and the wanted one is picked from the reply, so an
    // episode that is not in the returned list ends as episodeNotFound.
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("300"));
    if (const std::optional<QString> country = PodcastLink::storefront(link.pageURL))
        query.addQueryItem(QStringLiteral("country"), *country);
    url.setQuery(query);
    return url;
}

QCoro::Task<PodcastEpisode> PodcastService::lookupEpisode(PodcastLink::Parsed link, std::stop_token token)
{
    HttpGet::Reply reply;
    try {
        reply = co_await HttpGet::fetch(m_network, QNetworkRequest(lookupURL(link)), m_configuration.lookupLimits, token);
    } catch (const HttpTransferError& error) {
        throw PodcastServiceError::lookupFailed(error.message());
    }
    if (reply.status != 200)
        throw PodcastServiceError::lookupFailed(QStringLiteral("HTTP ") + QString::number(reply.status));
    const std::optional<PodcastLookupResponse> response = PodcastLookupResponse::decode(reply.body);
    if (!response)
        throw PodcastServiceError::lookupFailed(QStringLiteral("unexpected response format"));
    const PodcastLookupResponse::Result* result = response->episode(link.episodeID);
    if (!result)
        throw PodcastServiceError::episodeNotFound();
    // `result` points into `response`, which must stay alive until episodeOf has copied the fields
    // out.
    co_return episodeOf(*result);
}

QString PodcastService::episodeFileName(const PodcastEpisode& episode, const QString& episodeID)
{
    // Control characters turn into spaces before the trim, so those at either end vanish too.
    // Title "A/B: C" with id 42 and an .mp3 address becomes "A-B- C [42].mp3".
    QString title = leadingCharacters(withoutUnsafeCharacters(episode.title).trimmed(), titleCharacters);
    const QString tail = QStringLiteral(" [") + withoutUnsafeCharacters(episodeID) + QStringLiteral("].")
        + audioExtension(episode.audioURL);
    // Only the title shrinks; the tail with the id, which tells equal titles apart, stays whole.
    // With an 11-byte tail such as " [1000].mp3", 80 four-byte characters are cut to 61, since 244
    // + 11 = 255. An empty title ends the loop at the latest.
    while (!title.isEmpty() && (title + tail).toUtf8().size() > maximumNameBytes)
        title = withoutLastCharacter(title);
    return title + tail;
}

QCoro::Task<QUrl> PodcastService::downloadAudio(PodcastEpisode episode, QString episodeID, QUrl folder,
                                                ProgressHandler onProgress, std::stop_token token)
{
    const QString folderPath = folder.toLocalFile();
    if (!QDir().mkpath(folderPath))
        throw FileError(QStringLiteral("The folder %1 could not be created.").arg(folderPath));
    const QString destination = QDir(folderPath).filePath(episodeFileName(episode, episodeID));
    // A file already there (an earlier item's download of this episode) stays
    // until the new one is whole and replaces it: a download that fails loses nothing.
    const QString part = ResumableDownload::partialPath(destination);
    QFile::remove(part); // every download starts afresh
    // The episode comes from the caller and need not have passed through episodeOf, so its address
    // is checked again before any request is made.
    if (!isWebAddress(episode.audioURL))
        throw PodcastServiceError::downloadFailed(QStringLiteral("the audio address is not a web address"));

    // Capturing `onProgress` by reference works because the parameter lives in the coroutine's
    // frame, which outlasts the download awaited below.
    auto reportBytes = [&onProgress](qint64 received, std::optional<qint64> total) {
        report(onProgress, receivedProgress(received, total));
    };
    try {
        co_await ResumableDownload::fetchReportingBytes(m_network, episode.audioURL, destination, reportBytes, token,
                                                        m_configuration.downloadLimits,
                                                        ResumableDownload::SizeRule::mayBeUnstated);
    } catch (const DownloadError& error) {
        QFile::remove(part);
        // A positive status is reported by its number, such as "HTTP 404"; without one the error's
        // own message is used.
        if (error.httpStatus() > 0)
            throw PodcastServiceError::downloadFailed(QStringLiteral("HTTP ") + QString::number(error.httpStatus()));
        throw PodcastServiceError::downloadFailed(error.message());
    } catch (...) {
        // Whatever else ends the download, a cancellation included, also removes the partial file.
        // Rethrowing keeps the exception's type, by which the pipeline tells a cancellation from a
        // failure.
        QFile::remove(part);
        throw;
    }
    co_return QUrl::fromLocalFile(destination);
}
