/*
 * Serves images by URL from a cache and otherwise runs one load per URL, however many callers ask
 * for it meanwhile. load() parks the caller in m_waiting; a local file is then decoded on the
 * thread pool, while another URL goes through a coroutine that downloads and decodes it. Both
 * paths end in finish(), which empties the URL's waiting list and either caches and hands out the
 * image or records the failure.
 */
#include "views/list/ThumbnailLoader.h"

#include "platform/net/HttpGet.h"
#include "platform/net/HttpTransferError.h"
#include "platform/tasks/Background.h"
#include "platform/tasks/CancellationError.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Decodes at most `largestSide` pixels a side, so a huge picture never
// becomes a huge image in memory.
QImage decoded(QIODevice& device, int largestSide)
{
    QImageReader reader(&device);
    QSize size = reader.size();
    if (size.isValid() && (size.width() > largestSide || size.height() > largestSide)) {
        // With a limit of 1920, a picture of 4000 x 3000 is read as 1920 x 1440.
        size.scale(largestSide, largestSide, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
    }
    return reader.read();
}

} // namespace

ThumbnailLoader::ThumbnailLoader()
    : ThumbnailLoader(Limits())
{
}

ThumbnailLoader::ThumbnailLoader(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
{
}

ThumbnailLoader::~ThumbnailLoader()
{
    for (const std::weak_ptr<TaskHandle>& fetch : m_fetches)
        if (const std::shared_ptr<TaskHandle> running = fetch.lock())
            running->cancel();
}

ThumbnailLoader& ThumbnailLoader::shared()
{
    static ThumbnailLoader loader;
    return loader;
}

std::optional<QImage> ThumbnailLoader::cached(const QUrl& url) const
{
    if (const QImage* image = m_images.object(url))
        return *image;
    return std::nullopt;
}

void ThumbnailLoader::load(const QUrl& url, QObject* receiver, std::function<void(const QImage&)> done)
{
    if (const auto image = cached(url)) {
        // A cached image is delivered before load() returns, so callers must be ready for `done`
        // to run inside the call.
        done(*image);
        return;
    }
    // A URL that failed before, or an invalid one, drops `done` without a call or a signal.
    if (m_failed.contains(url) || !url.isValid())
        return;
    // Asked before the append, since operator[] creates the entry. An existing entry means a load
    // is under way, and the new caller only joins its list.
    const bool started = m_waiting.contains(url);
    m_waiting[url].append({receiver, std::move(done)});
    if (started)
        return;
    if (url.isLocalFile())
        decode(url);
    else
        fetch(url);
}

namespace {

struct Fetched {
    QImage image;
    QString failure; ///< why there is no image
};

// The answer's picture, decoded on the pool.
QCoro::Task<Fetched> fetchPicture(QNetworkAccessManager& network, QNetworkRequest request,
                                  ThumbnailLoader::Limits limits, std::stop_token token)
{
    HttpGet::Reply reply;
    std::optional<QString> transferFailure;
    try {
        reply = co_await HttpGet::fetch(network, request, limits.reply, token);
    } catch (const HttpTransferError& error) {
        transferFailure = error.message();
    }
    if (transferFailure)
        co_return Fetched{{}, *transferFailure};
    if (reply.status != 200)
        co_return Fetched{{}, QStringLiteral("the server answered HTTP %1.").arg(reply.status)};
    const int largestSide = limits.largestSide;
    // The answer's bytes move into the job, so the buffer reads memory that the job itself owns.
    // QBuffer wants a non-const array, hence `mutable`.
    auto decode = [body = std::move(reply.body), largestSide]() mutable {
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        return decoded(buffer, largestSide);
    };
    Fetched fetched;
    fetched.image = co_await runInBackground(std::move(decode), token);
    if (fetched.image.isNull())
        fetched.failure = QStringLiteral("the picture could not be decoded.");
    co_return fetched;
}

} // namespace

void ThumbnailLoader::fetch(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::shared_ptr<TaskHandle> handle = TaskHandle::start(
        [self = QPointer(this), request, url, limits = m_limits](std::stop_token token) -> QCoro::Task<> {
            if (!self)
                co_return;
            const Fetched fetched = co_await fetchPicture(self->m_network, request, limits, token);
            // Checked again, as the loader may have been destroyed while the fetch was suspended.
            if (self)
                self->finish(url, fetched.image, fetched.failure);
        });
    // Drops the entries of ended fetches, so the list does not grow with every URL ever fetched.
    m_fetches.removeIf([](const std::weak_ptr<TaskHandle>& fetch) { return fetch.expired(); });
    m_fetches.append(handle);
}

void ThumbnailLoader::decode(const QUrl& file)
{
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, file] {
        watcher->deleteLater();
        finish(file, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([path = file.toLocalFile()] { return QImage(path); }));
}

void ThumbnailLoader::finish(const QUrl& url, const QImage& image, const QString& failure)
{
    // Taken out before the callbacks run, so a `done` that calls load() for the same URL finds the
    // cached image instead of joining a finished list.
    const QList<Waiter> waiters = m_waiting.take(url);
    if (image.isNull()) {
        m_failed.insert(url);
        emit failed(url, failure.isEmpty() ? QStringLiteral("the picture could not be decoded.") : failure);
        return;
    }
    // The cache owns this copy and evicts the least recently used beyond 200 images; an evicted
    // URL is loaded afresh when next asked for.
    m_images.insert(url, new QImage(image));
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver)
            waiter.done(image);
    }
}
