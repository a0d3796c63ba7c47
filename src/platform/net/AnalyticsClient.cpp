/*
 * Posts usage events as JSON to a configured endpoint, without waiting for the answer. Calls to
 * setup(), capture() and close() from another thread are queued to the object's own thread, where
 * the configuration changes and requests are made. Events that arrive there before setup() or
 * after close() are dropped. Each event carries an id that is kept in the settings, so it stays
 * the same between runs.
 */
#include "platform/net/AnalyticsClient.h"

#include "BuildSettings.h"
#include "platform/desktop/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUuid>

namespace {

constexpr int requestTimeoutMs = 30'000;

// Trailing slashes are cut so that the path is not doubled: an endpoint ending in /a// gives
// /a/i/v0/e/.
QUrl captureUrl(const QUrl& endpoint)
{
    QString base = endpoint.toString(QUrl::FullyEncoded);
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + QStringLiteral("/i/v0/e/"));
}

} // namespace

// The first caller may be on any thread, so the new object is moved to the application's thread;
// the network manager, as its child, moves along. Without an application it stays on the creating
// thread.
AnalyticsClient& AnalyticsClient::shared()
{
    static AnalyticsClient* client = [] {
        auto* created = new AnalyticsClient;
        if (QCoreApplication* application = QCoreApplication::instance())
            created->moveToThread(application->thread());
        return created;
    }();
    return *client;
}

AnalyticsClient::AnalyticsClient(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::setup(const Configuration& configuration)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, configuration] { setup(configuration); }, Qt::QueuedConnection);
        return;
    }
    // Called for its side effect: an id is stored before the first event needs one.
    distinctId();
    m_configuration = configuration;
}

bool AnalyticsClient::isSetUp() const
{
    return m_configuration.has_value();
}

void AnalyticsClient::capture(const QString& event, const QVariantMap& properties)
{
    if (QThread::currentThread() != thread()) {
        // The arguments are copied into the lambda, since it runs after this call has returned.
        QMetaObject::invokeMethod(this, [this, event, properties] { send(event, properties); }, Qt::QueuedConnection);
        return;
    }
    send(event, properties);
}

void AnalyticsClient::close()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    m_configuration.reset();
}

void AnalyticsClient::send(const QString& event, const QVariantMap& properties)
{
    if (!m_configuration)
        return;
    // A caller's own value for the key set below is overwritten.
    QJsonObject eventProperties = QJsonObject::fromVariantMap(properties);
    // Anonymous events: the service makes no person profile for them.
    eventProperties.insert(QStringLiteral("$process_person_profile"), false);
    const QJsonObject body{
        {"api_key", m_configuration->projectKey},
        {"event", event},
        {"distinct_id", distinctId()},
        {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {"properties", eventProperties},
    };

    QNetworkRequest request(captureUrl(m_configuration->endpoint));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArray("Skimwell/") + BuildSettings::applicationVersion);
    // Aborts when no data moves for this long; a slow but steady answer does not trigger it.
    request.setTransferTimeout(requestTimeoutMs);
    QNetworkReply* reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Fire and forget: the answer is not read, and a server that answers on
    // and on is cut off at its limits.
    BoundedReply::watch(*reply, m_configuration->answerLimits);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QString AnalyticsClient::distinctId()
{
    SettingsStore& settings = SettingsStore::shared();
    const QVariant stored = settings.value(QString::fromLatin1(distinctIdKey));
    // A stored value of another type, or an empty one, is replaced by a new random id.
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    settings.setValue(QString::fromLatin1(distinctIdKey), made);
    return made;
}
