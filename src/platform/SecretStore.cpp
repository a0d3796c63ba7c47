#include "platform/SecretStore.h"

#include <QByteArray>
#include <QStringDecoder>

// GIO names a struct member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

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

/// The session's Secret Service, or null when it cannot be reached. Talks to
/// the D-Bus service directly, so no other backend is ever used.
Service connect()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    g_clear_error(&error);
    return Service(service);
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

QString defaultCollectionPath(SecretService* service)
{
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    if (!collection)
        return {};
    const QString path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)));
    g_object_unref(collection);
    return path;
}

/// Items of another collection are not replaced by a store into the default
/// one; they go once the new secret is safely stored there.
void removeOutsideCollection(SecretService* service, GHashTable* query, const QString& collectionPath)
{
    if (collectionPath.isEmpty())
        return;
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, &genericPassword, query, SECRET_SEARCH_ALL, nullptr, &error);
    g_clear_error(&error);
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        const QString path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        if (!path.startsWith(collectionPath + u'/')) {
            secret_item_delete_sync(item, nullptr, &error);
            g_clear_error(&error);
        }
    }
    g_list_free_full(items, g_object_unref);
}

} // namespace

SecretStore::SecretStore(QString service)
    : m_service(std::move(service))
{
}

std::optional<QString> SecretStore::read(const QString& account) const
{
    const Service service = connect();
    if (!service)
        return std::nullopt;
    GError* error = nullptr;
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_service_lookup_sync(service.get(), &genericPassword, attributes(m_service, account).get(), nullptr,
                                   &error));
    g_clear_error(&error);
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return decodeStrictly(data, length);
}

bool SecretStore::save(const QString& account, const QString& secret) const
{
    const Service service = connect();
    if (!service)
        return false;
    const QByteArray bytes = secret.toUtf8();
    const std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    const Attributes query = attributes(m_service, account);
    const QByteArray label = account.toUtf8();

    // The service replaces an item with the same attributes in place, so the
    // old secret stays until the new one is stored.
    GError* error = nullptr;
    const bool stored = secret_service_store_sync(service.get(), &genericPassword, query.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.constData(), value.get(), nullptr, &error);
    g_clear_error(&error);
    if (stored)
        removeOutsideCollection(service.get(), query.get(), defaultCollectionPath(service.get()));
    return stored;
}

void SecretStore::remove(const QString& account) const
{
    const Service service = connect();
    if (!service)
        return;
    GError* error = nullptr;
    secret_service_clear_sync(service.get(), &genericPassword, attributes(m_service, account).get(), nullptr, &error);
    g_clear_error(&error);
}

bool SecretStore::isReachable() const
{
    return connect() != nullptr;
}
