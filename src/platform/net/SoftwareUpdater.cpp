/*
 * Runs one update check at a time as a chain of callbacks: fetch the feed, compare its newest
 * version with the running one, fetch the release notes if the feed only links to them, flatten
 * them on a worker thread, then report. A check counts as running while `m_reply` is set or
 * `m_flattening` is true, and each step hands over to the next without returning to the event loop
 * in between. Paths that run to an end go through finish(); a cancel bypasses it, so
 * checkFinished() stays silent.
 */
#include "platform/net/SoftwareUpdater.h"

#include "BuildSettings.h"
#include "platform/net/AppcastFeed.h"
#include "platform/net/ReleaseNotesText.h"
#include "platform/net/VersionComparison.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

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
    return m_reply != nullptr || m_flattening;
}

bool SoftwareUpdater::canCheckNow() const
{
    return hasFeed() && !isChecking();
}

void SoftwareUpdater::userInitiatedCheck()
{
    if (!canCheckNow())
        return;
    // Sets `m_reply` before the signals below go out, so a slot that asks isChecking() already
    // gets true.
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
    if (!isChecking())
        return;
    ++m_check; // notes still being flattened are dropped
    m_flattening = false;
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        // abort() emits finished() at once, which would run the handler from fetch() and report a
        // failure. Disconnecting first prevents that, but also skips the handler's deleteLater(),
        // hence the one below.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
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
    // With 1.9 running, 1.10 is newer because 10 outranks 9 as a number; 1.9.0 compares equal and
    // 1.9-beta older, so both end as up to date, as does a feed without items.
    if (!newest || VersionComparison::compare(newest->version, m_configuration.currentVersion) <= 0) {
        finish({});
        return;
    }
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    result.item = *newest;
    // Inline notes win over the link. With neither, showNotes() gets an empty text and finishes at
    // once.
    if (!newest->inlineNotes.isEmpty() || newest->releaseNotesURL.isEmpty()) {
        showNotes(result, newest->inlineNotes);
        return;
    }
    // Notes that cannot be read do not hide the new version.
    fetch(newest->releaseNotesURL, [this, result](std::optional<QByteArray> body, const QString&) {
        showNotes(result, body ? QString::fromUtf8(*body) : QString());
    });
}

void SoftwareUpdater::showNotes(UpdateCheckResult result, const QString& notes)
{
    if (notes.trimmed().isEmpty()) {
        finish(result);
        return;
    }
    // Flattening reads up to a megabyte of markup: off the main thread.
    m_flattening = true;
    const quint64 check = m_check;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, check, result]() mutable {
        watcher->deleteLater();
        // The flag alone is not enough: after a cancel, a second check may have set it again while
        // this worker still ran. The number taken at the start tells the two apart.
        if (check != m_check || !m_flattening)
            return;
        m_flattening = false;
        result.releaseNotes = watcher->result();
        finish(result);
    });
    watcher->setFuture(QtConcurrent::run([notes] { return ReleaseNotesText::flattened(notes); }));
}

void SoftwareUpdater::finish(const UpdateCheckResult& result)
{
    emit checkFinished(result);
    // Asked afresh rather than sent as true, since a slot of checkFinished() may already have
    // started another check.
    emit canCheckNowChanged(canCheckNow());
}

void SoftwareUpdater::fetch(const QUrl& url, Answer answer)
{
    QNetworkRequest request(url);
    // Redirects may not leave HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Counts time without any bytes moving, so a slow but steady reply is left to the limits
    // watched below.
    request.setTransferTimeout(transferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArray("Skimwell/") + m_configuration.currentVersion.toUtf8());
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    BoundedReply* bounds = BoundedReply::watch(*reply, m_configuration.limits);
    connect(reply, &QNetworkReply::finished, this, [this, reply, bounds, answer = std::move(answer)] {
        reply->deleteLater();
        // Must be cleared before `answer` runs: the feed's answer may call fetch() for the notes,
        // and clearing later would wipe out that new reply.
        m_reply = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // NoError also covers other successes such as 204, so 200 is required explicitly; without
        // an HTTP answer the status reads as 0.
        if (reply->error() == QNetworkReply::NoError && status == 200 && bounds->breach() == BoundedReply::Breach::none)
            answer(bounds->takeBody(), {});
        else
            answer(std::nullopt, transferFailure(*reply, *bounds));
    });
}

QString SoftwareUpdater::transferFailure(QNetworkReply& reply, const BoundedReply& bounds)
{
    if (bounds.breach() != BoundedReply::Breach::none)
        return bounds.breachText();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        return QStringLiteral("the server answered with HTTP status %1.").arg(status.toInt());
    return reply.errorString() + u'.';
}
