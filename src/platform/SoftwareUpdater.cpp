/*
 * Checks for a newer version by fetching an appcast feed, comparing its newest item with the
 * running version and, where that item only links to its notes, fetching those as well. Both
 * downloads go through fetch(), which keeps the request in flight in m_reply; that pointer alone
 * decides whether a check is running. A check ends in finish() with one result, unless
 * cancelCheck() drops it without any.
 */
#include "platform/SoftwareUpdater.h"

#include "BuildSettings.h"
#include "platform/AppcastFeed.h"
#include "platform/VersionComparison.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

UpdateCheckResult failure(const QString& message)
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::failed;
    result.errorMessage = message;
    return result;
}

} // namespace

SoftwareUpdater& SoftwareUpdater::shared()
{
    // Lives until the process ends; C++ makes the first use thread-safe.
    static SoftwareUpdater* updater = new SoftwareUpdater(buildConfiguration());
    return *updater;
}

SoftwareUpdater::Configuration SoftwareUpdater::buildConfiguration()
{
    return {QUrl(QString::fromUtf8(BuildSettings::updateFeedUrl)), QString::fromUtf8(BuildSettings::applicationVersion)};
}

SoftwareUpdater::SoftwareUpdater(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_network(new QNetworkAccessManager(this))
{
}

SoftwareUpdater::~SoftwareUpdater() = default;

bool SoftwareUpdater::hasFeed() const
{
    return AppcastFeed::isTrustedAddress(m_configuration.feedURL);
}

bool SoftwareUpdater::isChecking() const
{
    return m_reply != nullptr;
}

bool SoftwareUpdater::canCheckNow() const
{
    return hasFeed() && !isChecking();
}

void SoftwareUpdater::userInitiatedCheck()
{
    if (!canCheckNow())
        return;
    // fetch() sets m_reply before it returns, so slots of the two signals below already see a
    // check running.
    fetch(m_configuration.feedURL, [this](std::optional<QByteArray> body, const QString& error) {
        if (body)
            evaluateFeed(*body);
        else
            finish(failure(QStringLiteral("The update feed could not be loaded: %1").arg(error)));
    });
    emit checkStarted();
    emit canCheckNowChanged(false);
}

void SoftwareUpdater::cancelCheck()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    // Disconnected first because abort() emits finished, which would otherwise run the answer and
    // report the cancelled check as failed.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    emit canCheckNowChanged(canCheckNow());
}

void SoftwareUpdater::evaluateFeed(const QByteArray& document)
{
    const AppcastFeed feed = AppcastFeed::parse(document);
    if (!feed.isValid()) {
        finish(failure(QStringLiteral("The update feed is not a valid appcast: %1").arg(feed.errorString())));
        return;
    }
    const std::optional<AppcastItem> newest = feed.newestItem();
    // Only a strictly higher version counts: with 2.0 running, a newest item of 2.0 compares as 0
    // and ends the check with a default result.
    if (!newest || VersionComparison::compare(newest->version, m_configuration.currentVersion) <= 0) {
        finish({});
        return;
    }
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    result.item = *newest;
    result.releaseNotes = newest->inlineNotes;
    // Inline notes win; the second download happens only when they are empty and a link exists.
    if (!result.releaseNotes.isEmpty() || newest->releaseNotesURL.isEmpty()) {
        finish(result);
        return;
    }
    // Notes that cannot be read do not hide the new version.
    fetch(newest->releaseNotesURL, [this, result](std::optional<QByteArray> body, const QString&) mutable {
        if (body)
            result.releaseNotes = QString::fromUtf8(*body);
        finish(result);
    });
}

void SoftwareUpdater::finish(const UpdateCheckResult& result)
{
    emit checkFinished(result);
    // Asked again after checkFinished, since a slot of that signal may already have started
    // another check.
    emit canCheckNowChanged(canCheckNow());
}

void SoftwareUpdater::fetch(const QUrl& url, Answer answer)
{
    QNetworkRequest request(url);
    // Redirects may not leave HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArray("Skimwell/") + m_configuration.currentVersion.toUtf8());
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, tooLarge](qint64 received, qint64 total) {
        // The total is -1 while the server states no length, so the bytes received are checked
        // too.
        if (received > maximumDocumentBytes || total > maximumDocumentBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, tooLarge, answer = std::move(answer)] {
        reply->deleteLater();
        // Cleared before the answer runs: the answer may start the notes download, which sets
        // m_reply anew, or call finish(), which must see no check running.
        m_reply = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Success without status 200, such as 204, counts as a failure too.
        if (reply->error() == QNetworkReply::NoError && status == 200 && !*tooLarge)
            answer(reply->readAll(), {});
        else
            answer(std::nullopt, transferFailure(*reply, *tooLarge));
    });
}

QString SoftwareUpdater::transferFailure(QNetworkReply& reply, bool tooLarge)
{
    // Tested first, because a reply aborted for its size may still carry status 200.
    if (tooLarge)
        return QStringLiteral("the server sent more than %1 MB.").arg(maximumDocumentBytes / (1024 * 1024));
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 is reported by its number; a failed host lookup has no status and falls through to
    // Qt's error text.
    if (status.isValid())
        return QStringLiteral("the server answered with HTTP status %1.").arg(status.toInt());
    return reply.errorString() + u'.';
}
