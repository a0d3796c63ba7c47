#include "views/list/ThumbnailLoader.h"

#include <QNetworkReply>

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
