#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>

/// Fetches remote thumbnails and decodes stored ones (file URLs, off the main
/// thread) once each, and keeps the decoded images for the rows that show
/// them. Main thread only; a fetch that fails or does not decode delivers
/// nothing and is not retried.
class ThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    static ThumbnailLoader& shared();

    /// The image when it has already been fetched.
    std::optional<QImage> cached(const QUrl& url) const;
    /// Calls `done` with the image once it has arrived, unless `receiver` is gone by then.
    void load(const QUrl& url, QObject* receiver, std::function<void(const QImage&)> done);

private:
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(const QImage&)> done;
    };
    void fetch(const QUrl& url);
    void decode(const QUrl& file);
    void finish(const QUrl& url, const QImage& image);

    QNetworkAccessManager m_network;
    QCache<QUrl, QImage> m_images{200};
    QHash<QUrl, QList<Waiter>> m_waiting;
    QSet<QUrl> m_failed;
};
