#include "platform/desktop/SecretStore.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>

// GIO names a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A generic password, found by service and account only (the name of the
// schema is not matched, as with other generic-password tools).
const SecretSchema genericPassword = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using Service = std::unique_ptr<SecretService, GObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Value = std::unique_ptr<SecretValue, SecretValueUnref>;
using Item = std::unique_ptr<SecretItem, GObjectUnref>;
using Items = std::vector<Item>;

// --- Calls in flight ---

int pendingCount = 0;

/// Cancels every call in flight at quit; a new one serves later calls.
GCancellable*& quitCancellable()
{
    static GCancellable* cancellable = g_cancellable_new();
    return cancellable;
}

/// libsecret answers through GLib's default main context. Qt's GLib event
/// dispatcher (the usual one on Linux) runs that context; under any other
/// dispatcher this timer runs it while a call is in flight.
void keepGLibContextRunning()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || dispatcher->inherits("QEventDispatcherGlib"))
        return;
    static QTimer* pump = [] {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (pendingCount == 0)
                timer->stop();
        });
        return timer;
    }();
    if (!pump->isActive())
        pump->start();
}

/// Awaits one GIO-style asynchronous call: `start` begins it with the
/// cancellable, callback and data it is given; the awaiting coroutine resumes
/// on the main thread with the call's result, to be passed to the matching
/// _finish(). Keep it in a named variable for the whole wait: the result lives
/// as long as it (copies share it).
class AsyncCall
{
public:
    using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

    explicit AsyncCall(Start start)
        : m_start(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_state->waiting = waiting;
        ++pendingCount;
        keepGLibContextRunning();
        // The callback holds the state, whatever becomes of the awaiting frame's copies.
        m_start(quitCancellable(), &AsyncCall::finished, new std::shared_ptr<State>(m_state));
    }
    GAsyncResult* await_resume() const noexcept { return m_state->result; }

private:
    struct State {
        std::coroutine_handle<> waiting;
        GAsyncResult* result = nullptr;
        ~State()
        {
            if (result)
                g_object_unref(result);
        }
    };

    static void finished(GObject*, GAsyncResult* result, gpointer data)
    {
        const std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
        const std::shared_ptr<State> state = *holder;
        state->result = G_ASYNC_RESULT(g_object_ref(result));
        --pendingCount;
        state->waiting.resume();
    }

    Start m_start;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// --- The steps of the operations ---

/// The session's Secret Service, or null when it cannot be reached. Talks to
/// the D-Bus service directly, so no other backend is ever used.
QCoro::Task<Service> connect()
{
    AsyncCall call([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, done, data);
    });
    GAsyncResult* result = co_await call;
    GError* error = nullptr;
    Service service(secret_service_get_finish(result, &error));
    g_clear_error(&error);
    co_return service;
}

Attributes attributes(const QString& service, const QString& account)
{
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    return Attributes(secret_attributes_build(&genericPassword, "service", serviceText.constData(), "account",
                                              accountText.constData(), nullptr));
}

std::optional<QString> decodeStrictly(const char* data, gsize length)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(QByteArrayView(data, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<QString> defaultCollectionPath(SecretService* service)
{
    AsyncCall call([service](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, done,
                                    data);
    });
    GAsyncResult* result = co_await call;
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
    g_clear_error(&error);
    if (!collection)
        co_return QString();
    const QString path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)));
    g_object_unref(collection);
    co_return path;
}

QCoro::Task<> deleteItem(SecretItem* item)
{
    AsyncCall call([item](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_item_delete(item, cancellable, done, data);
    });
    GAsyncResult* result = co_await call;
    GError* error = nullptr;
    secret_item_delete_finish(item, result, &error);
    g_clear_error(&error);
}

/// Items of another collection are not replaced by a store into the default
/// one; they go once the new secret is safely stored there.
QCoro::Task<> removeOutsideCollection(SecretService* service, GHashTable* query, QString collectionPath)
{
    if (collectionPath.isEmpty())
        co_return;
    AsyncCall call([service, query](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_search(service, &genericPassword, query, SECRET_SEARCH_ALL, cancellable, done, data);
    });
    GAsyncResult* result = co_await call;
    GError* error = nullptr;
    GList* items = secret_service_search_finish(service, result, &error);
    g_clear_error(&error);
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        const QString path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        if (!path.startsWith(collectionPath + u'/'))
            co_await deleteItem(item);
    }
    g_list_free_full(items, g_object_unref);
}

/// Every item of the query, locked or not, in the service's order; none when
/// the service did not answer.
QCoro::Task<std::optional<Items>> searchAll(SecretService* service, GHashTable* query)
{
    AsyncCall call([service, query](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_search(service, &genericPassword, query, SECRET_SEARCH_ALL, cancellable, done, data);
    });
    GAsyncResult* result = co_await call;
    GError* error = nullptr;
    GList* list = secret_service_search_finish(service, result, &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    Items items;
    for (GList* entry = list; entry; entry = entry->next)
        items.emplace_back(static_cast<SecretItem*>(entry->data)); // takes the list's reference
    g_list_free(list);
    if (failed)
        co_return std::nullopt;
    co_return items;
}

/// The first of `items` that the service unlocks (it may prompt); null when
/// none could be unlocked.
QCoro::Task<Item> unlockFirst(SecretService* service, const Items& items)
{
    GList* locked = nullptr;
    for (const Item& item : items)
        locked = g_list_append(locked, item.get());
    AsyncCall call([service, locked](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_unlock(service, locked, cancellable, done, data);
    });
    GAsyncResult* result = co_await call;
    g_list_free(locked);
    GError* error = nullptr;
    GList* unlocked = nullptr;
    secret_service_unlock_finish(service, result, &unlocked, &error);
    g_clear_error(&error);
    Item first(unlocked ? SECRET_ITEM(g_object_ref(unlocked->data)) : nullptr);
    g_list_free_full(unlocked, g_object_unref);
    co_return first;
}

/// The item's secret as the service gives it now; null without an answer.
QCoro::Task<Value> loadSecret(SecretItem* item)
{
    AsyncCall call([item](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_item_load_secret(item, cancellable, done, data);
    });
    GAsyncResult* result = co_await call;
    GError* error = nullptr;
    const bool loaded = secret_item_load_secret_finish(item, result, &error);
    g_clear_error(&error);
    co_return Value(loaded ? secret_item_get_secret(item) : nullptr);
}

/// The secret of the first unlocked item, unlocking the items when none is
/// (or when the one that looked unlocked was not: the proxy's view may be
/// older than the service's); null when the service gave none.
QCoro::Task<Value> secretOf(SecretService* service, const Items& items)
{
    for (const Item& item : items) {
        if (!secret_item_get_locked(item.get())) {
            Value value = co_await loadSecret(item.get());
            if (value)
                co_return value;
            break;
        }
    }
    const Item unlocked = co_await unlockFirst(service, items);
    if (!unlocked)
        co_return Value(); // still locked: the prompt was dismissed or failed
    co_return co_await loadSecret(unlocked.get());
}

} // namespace

SecretStore::SecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<SecretReading> SecretStore::read(QString account) const
{
    const Attributes query = attributes(m_service, account);
    const Service service = co_await connect();
    if (!service)
        co_return SecretReading::unanswered();
    const std::optional<Items> found = co_await searchAll(service.get(), query.get());
    if (!found)
        co_return SecretReading::unanswered();
    if (found->empty())
        co_return SecretReading::absent();
    const Value value = co_await secretOf(service.get(), *found);
    if (!value)
        co_return SecretReading::unanswered();
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    const std::optional<QString> text = decodeStrictly(data, length);
    co_return text ? SecretReading::readable(*text) : SecretReading::unreadable();
}

QCoro::Task<bool> SecretStore::save(QString account, QString secret, QString label) const
{
    const Attributes query = attributes(m_service, account);
    const QByteArray bytes = secret.toUtf8();
    // What a keyring manager lists the item by; the account where none is given.
    const QByteArray itemLabel = (label.isEmpty() ? account : label).toUtf8();
    const Service service = co_await connect();
    if (!service)
        co_return false;
    const Value value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));

    // The service replaces an item with the same attributes in place, so the
    // old secret stays until the new one is stored. Where no default keyring
    // exists yet the service asks the user to create one first.
    SecretService* secrets = service.get();
    GHashTable* queried = query.get();
    SecretValue* stored = value.get();
    AsyncCall call([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_store(secrets, &genericPassword, queried, SECRET_COLLECTION_DEFAULT, itemLabel.constData(), stored,
                             cancellable, done, data);
    });
    GAsyncResult* result = co_await call;
    GError* error = nullptr;
    const bool kept = secret_service_store_finish(secrets, result, &error);
    g_clear_error(&error);
    if (kept) {
        const QString collection = co_await defaultCollectionPath(secrets);
        co_await removeOutsideCollection(secrets, queried, collection);
    }
    co_return kept;
}

QCoro::Task<> SecretStore::remove(QString account) const
{
    const Attributes query = attributes(m_service, account);
    const Service service = co_await connect();
    if (!service)
        co_return;
    SecretService* secrets = service.get();
    GHashTable* queried = query.get();
    AsyncCall call([secrets, queried](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_service_clear(secrets, &genericPassword, queried, cancellable, done, data);
    });
    GAsyncResult* result = co_await call;
    GError* error = nullptr;
    secret_service_clear_finish(secrets, result, &error);
    g_clear_error(&error);
}

QCoro::Task<bool> SecretStore::isReachable() const
{
    const Service service = co_await connect();
    co_return service != nullptr;
}

int SecretStore::pendingCalls()
{
    return pendingCount;
}

void SecretStore::finishPending(std::chrono::milliseconds bound)
{
    if (pendingCount > 0) {
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (pendingCount == 0)
                loop.quit();
        });
        watch.start(10);
        QTimer::singleShot(bound, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (pendingCount > 0) {
        GCancellable*& cancellable = quitCancellable();
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        cancellable = g_cancellable_new();
    }
}
