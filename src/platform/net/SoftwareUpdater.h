#pragma once

#include "platform/net/BoundedReply.h"
#include "platform/net/UpdateCheckResult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

/// The application's updater: on request it reads the update feed (an
/// appcast, see AppcastFeed), compares the newest release's version with the
/// running one and reports the outcome; the windows that show it are the
/// shell's. It never downloads or runs a release: the user gets the release's
/// download page.
///
/// A check may start while the updater has a trusted feed address (HTTPS, or
/// loopback HTTP) and no check is running; canCheckNowChanged() announces
/// every change. Main thread only.
///
///   SoftwareUpdater& updater = SoftwareUpdater::shared();
///   connect(&updater, &SoftwareUpdater::checkFinished, this, &Shell::showResult);
///   if (updater.canCheckNow())
///       updater.userInitiatedCheck();
class SoftwareUpdater : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maximumDocumentBytes = 1024 * 1024;
    static constexpr int transferTimeoutMs = 30'000;
    /// What the feed and the notes may each cost: 1 MB within a minute.
    static constexpr BoundedReply::Limits defaultLimits{maximumDocumentBytes, std::chrono::seconds(60)};

    struct Configuration {
        QUrl feedURL;           ///< empty: updates are off
        QString currentVersion; ///< the running application's version
        BoundedReply::Limits limits = defaultLimits;
    };

    /// The process's updater over the build's feed and version, made on first use.
    static SoftwareUpdater& shared();
    static Configuration buildConfiguration();

    explicit SoftwareUpdater(Configuration configuration, QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    bool hasFeed() const;
    bool canCheckNow() const;
    bool isChecking() const;
    QString currentVersion() const { return m_configuration.currentVersion; }

    /// Starts a check asked for by the user; checkFinished() reports it. Does
    /// nothing while a check may not start.
    void userInitiatedCheck();
    /// Stops the running check; no result is reported for it.
    void cancelCheck();

signals:
    void canCheckNowChanged(bool canCheck);
    void checkStarted();
    void checkFinished(const UpdateCheckResult& result);

private:
    using Answer = std::function<void(std::optional<QByteArray> body, QString error)>;

    void fetch(const QUrl& url, Answer answer);
    void evaluateFeed(const QByteArray& document);
    void finish(const UpdateCheckResult& result);
    void showNotes(UpdateCheckResult result, const QString& notes);
    static QString transferFailure(QNetworkReply& reply, const BoundedReply& bounds);

    Configuration m_configuration;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    /// Counts checks, so that notes flattened for a cancelled one are dropped.
    quint64 m_check = 0;
    bool m_flattening = false;
};
