/*
 * Asks the local server for its model ids and keeps the sorted list and a status line for the
 * settings window. fetch cancels the running task, shows a waiting text and starts a coroutine,
 * whose reply passes through parseModelList and sortedByCodePoint to finish, which stores list and
 * message and emits changed. listed follows only a decoded listing, an empty one included. The
 * coroutine holds the object through a QPointer and, after its wait, writes only if the object
 * still exists, the fetch was not cancelled and the local provider is still chosen.
 */
#include "services/localserver/LocalServerModelList.h"

#include "library/settings/AppSettings.h"
#include "platform/net/HttpGet.h"
#include "platform/net/HttpTransferError.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/TaskHandle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

QString LocalServerModelList::lookingText()
{
    return QStringLiteral("Looking for models…");
}

QString LocalServerModelList::emptyListText()
{
    return QStringLiteral("Connected — but the server has no models yet. Download one there first.");
}

QString LocalServerModelList::notAModelListText()
{
    return QStringLiteral("The server answered, but not with a model list — check that the URL ends in /v1.");
}

QString LocalServerModelList::unreachableText()
{
    return QStringLiteral("Can't reach the server — make sure Ollama or LM Studio is running.");
}

QString LocalServerModelList::invalidAddressText()
{
    return QStringLiteral("That URL doesn't look valid — expected something like ") + AppSettings::defaultLocalServerURL()
        + u'.';
}

QString LocalServerModelList::tooLargeText(qint64 maximumBytes)
{
    return QStringLiteral("The server answered with more than %1 — too much for a model list.")
        .arg(BoundedReply::sizeText(maximumBytes));
}

std::optional<QStringList> LocalServerModelList::parseModelList(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue& entry : data.toArray()) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
        // toObject gives an empty object for any other kind of value, so reading the id before
        // this check does no harm. One bad entry fails the whole list.
        if (!entry.isObject() || !id.isString())
            return std::nullopt;
        ids.append(id.toString());
    }
    return ids;
}

// Capitals come before small letters: B (66) precedes a (97). U+1F600 is stored as D83D DE00 and
// would precede U+E000 by UTF-16 units, but follows it here.
QStringList LocalServerModelList::sortedByCodePoint(QStringList ids)
{
    // UTF-16 order puts characters above U+FFFF before U+E000…U+FFFF; compare code points.
    std::stable_sort(ids.begin(), ids.end(),
                     [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return ids;
}

// With a and b listed, a saved b stays b, a saved x gives custom, and an empty saved id gives a.
QString LocalServerModelList::reconciledSelection(const QStringList& models, const QString& saved)
{
    if (models.contains(saved))
        return saved;
    if (!saved.isEmpty() || models.isEmpty())
        return QStringLiteral("custom");
    return models.first();
}

// The time-out replaces only the silence limit; the reply keeps its default limits of 1 MiB and 10
// s.
LocalServerModelList::LocalServerModelList(AppSettings& settings, std::chrono::milliseconds timeout, QObject* parent)
    : LocalServerModelList(settings, Limits{timeout}, parent)
{
}

LocalServerModelList::LocalServerModelList(AppSettings& settings, Limits limits, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_limits(limits)
{
}

LocalServerModelList::~LocalServerModelList()
{
    cancel();
}

void LocalServerModelList::cancel()
{
    if (m_task)
        m_task->cancel();
}

// m_task is kept after the task ends, so its presence alone does not mean that a fetch is running.
bool LocalServerModelList::isFetching() const
{
    return m_task && !m_task->isFinished();
}

void LocalServerModelList::fetch()
{
    if (m_settings.summaryProvider() != SummaryProvider::local)
        return;
    // Done before the address is checked, so an older reply cannot overwrite the message about an
    // invalid address.
    cancel();
    const std::optional<QUrl> url = m_settings.localServerEndpoint(QStringLiteral("models"));
    if (!url) {
        finish({}, invalidAddressText());
        return;
    }
    // Only the message is set, without finish, so the models of the last listing stay available
    // while the fetch runs.
    m_message = lookingText();
    emit changed();

    QNetworkRequest request(*url);
    request.setTransferTimeout(int(m_limits.silence.count()));
    m_task = TaskHandle::start([self = QPointer(this), request, limits = m_limits.reply](std::stop_token token)
                                   -> QCoro::Task<> {
        // Written only by the latest fetch, and only while the local server is still chosen.
        const auto stillWanted = [&] {
            // self is tested first, because the object may have been destroyed during the wait.
            return self && !token.stop_requested() && self->m_settings.summaryProvider() == SummaryProvider::local;
        };
        if (!self)
            co_return;
        HttpGet::Reply reply;
        try {
            reply = co_await HttpGet::fetch(self->m_network, request, limits, token);
        } catch (const CancellationError&) {
            co_return;
        } catch (const HttpTransferError& error) {
            if (stillWanted()) {
                const bool tooLarge = error.kind() == HttpTransferError::Kind::tooLarge;
                self->finish({}, tooLarge ? tooLargeText(limits.maximumBytes) : unreachableText());
            }
            co_return;
        }
        if (!stillWanted())
            co_return;
        // A status other than 200 is handled like a body that does not decode: the server did
        // answer, so it is not reported as unreachable.
        const std::optional<QStringList> ids = reply.status == 200 ? parseModelList(reply.body) : std::nullopt;
        if (!ids) {
            self->finish({}, notAModelListText());
            co_return;
        }
        const QStringList sorted = sortedByCodePoint(*ids);
        self->finish(sorted, sorted.isEmpty() ? std::optional(emptyListText()) : std::nullopt);
        emit self->listed();
    });
}

void LocalServerModelList::finish(const QStringList& models, const std::optional<QString>& message)
{
    // Both values are stored before the signal, so a slot never sees a new list beside an old
    // message.
    m_models = models;
    m_message = message;
    emit changed();
}
