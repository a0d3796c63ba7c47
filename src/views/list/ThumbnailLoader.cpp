#include "views/list/ThumbnailLoader.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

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
        done(*image);
        return;
    }
    if (m_failed.contains(url) || !url.isValid())
        return;
    const bool started = m_waiting.contains(url);
    m_waiting[url].append({receiver, std::move(done)});
    if (started)
        return;
    if (url.isLocalFile())
        decode(url);
    else
        fetch(url);
}

void ThumbnailLoader::fetch(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll());
        finish(url, image);
    });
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

void ThumbnailLoader::finish(const QUrl& url, const QImage& image)
{
    const QList<Waiter> waiters = m_waiting.take(url);
    if (image.isNull()) {
        m_failed.insert(url);
        return;
    }
    m_images.insert(url, new QImage(image));
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver)
            waiter.done(image);
    }
}
