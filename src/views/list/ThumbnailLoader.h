#pragma once

#include "platform/net/BoundedReply.h"
#include "platform/tasks/TaskHandle.h"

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
#include <memory>
#include <optional>

/// Fetches remote thumbnails and decodes stored ones (file URLs), both off
/// the main thread, once each, and keeps the decoded images for the rows
/// that show them. Main thread only; a fetch that fails or does not decode
/// delivers nothing and is not retried.
///
/// A remote picture is one bounded answer (a few MB within a minute, see
/// Limits), so an endless or dripping server ends the fetch; a picture is
/// decoded at most `largestSide` pixels wide and high, its aspect kept,
/// since rows draw it at thumbnail size.
class ThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    struct Limits {
        /// A thumbnail is some hundred kilobytes; a few MB is the most a row waits for.
        BoundedReply::Limits reply{4 * 1024 * 1024, std::chrono::minutes(1)};
        int largestSide = 1920;
    };

    ThumbnailLoader();
    explicit ThumbnailLoader(Limits limits, QObject* parent = nullptr);
    ~ThumbnailLoader() override;
    static ThumbnailLoader& shared();

    /// The image when it has already been fetched.
    std::optional<QImage> cached(const QUrl& url) const;
    /// Calls `done` with the image once it has arrived, unless `receiver` is gone by then.
    void load(const QUrl& url, QObject* receiver, std::function<void(const QImage&)> done);

signals:
    /// A picture could not be had; `reason` says why ("the server sent more than 4 MB.").
    void failed(const QUrl& url, const QString& reason);

private:
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(const QImage&)> done;
    };
    void fetch(const QUrl& url);
    void decode(const QUrl& file);
    void finish(const QUrl& url, const QImage& image, const QString& failure = {});

    Limits m_limits;
    QNetworkAccessManager m_network;
    QList<std::weak_ptr<TaskHandle>> m_fetches; ///< cancelled when the loader goes
    QCache<QUrl, QImage> m_images{200};
    QHash<QUrl, QList<Waiter>> m_waiting;
    QSet<QUrl> m_failed;
};
