/*
 * Runs a private D-Bus session bus, with or without a keyring daemon, and lets a test look
 * directly at what that daemon holds. start() writes the bus configuration, launches the shell
 * script, reads its ready line, moves this process onto the new bus and installs a filter that
 * counts outgoing calls. stop() undoes this, connection first and launcher last, and also cleans
 * up after a start that failed halfway. The query methods go through libsecret and
 * unlockDefaultCollection() calls the daemon itself, but both use the process's shared session
 * connection, so their calls are counted too.
 */
#include "support/SecretServiceSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

constexpr int startTimeoutMs = 90'000; // beyond the launcher's own bounds below
constexpr char testPassword[] = "skimwell-test-keyring";

// A bus of our own: no service activation, so nothing but our daemon can
// answer for the Secret Service.
constexpr char busConfiguration[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Runs inside dbus-run-session. Prints "ready <address>" once the service is
// up (and, with a password, once the login keyring is the default collection;
// at once when no daemon is wanted), then waits until its standard input closes.
constexpr char launcher[] = R"(
if [ "$SKIMWELL_KEYRING_MODE" = absent ]; then
    echo "ready $DBUS_SESSION_BUS_ADDRESS"
    cat >/dev/null
    exit 0
fi
printf '%s' "$SKIMWELL_KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
if ! gdbus wait --session --timeout 60 org.freedesktop.secrets; then
    echo "failed gnome-keyring-daemon did not take its bus name"
    kill $keyring 2>/dev/null
    exit 1
fi
if [ -n "$SKIMWELL_KEYRING_PASSWORD" ]; then
    tries=0
    until gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
            --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection; do
        tries=$((tries + 1))
        if [ $tries -ge 1200 ]; then
            echo "failed the login keyring was not created"
            kill $keyring 2>/dev/null
            exit 1
        fi
        sleep 0.05
    done
fi
echo "ready $DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
kill $keyring 2>/dev/null
wait $keyring 2>/dev/null
exit 0
)";

// The flag makes searches compare the attributes and not the schema name, so an item that the code
// under test stored under its own schema is still found. The entry with a null name ends the list.
const SecretSchema testSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

// The caller owns the returned table and must unref it. The two named byte arrays keep the UTF-8
// text alive during the variadic call, whose list of pairs ends at the nullptr.
GHashTable* attributes(const QString& service, const QString& account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    return secret_attributes_build(&testSchema, "service", s.constData(), "account", a.constData(), nullptr);
}

// The filter's data, owned by GLib and freed through releaseCounter(). It shares the counter
// instead of pointing into the session, because GLib may free it after the filter was removed.
struct CallCounter {
    QByteArray serviceOwner; ///< the unique bus name of the daemon
    std::shared_ptr<std::atomic<int>> calls;
};

// Proxies address the daemon by its unique name, so both names count.
GDBusMessage* countCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
{
    // GDBus runs filters on its own worker thread, hence the atomic counter. With no daemon on the
    // bus serviceOwner is "", which g_strcmp0 does not take as equal to a null destination.
    const auto* counter = static_cast<const CallCounter*>(data);
    const char* destination = g_dbus_message_get_destination(message);
    if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL
        && (g_strcmp0(destination, "org.freedesktop.secrets") == 0
            || g_strcmp0(destination, counter->serviceOwner.constData()) == 0))
        counter->calls->fetch_add(1);
    // Returning the message lets it travel on; returning null would drop it.
    return message;
}

void releaseCounter(gpointer data)
{
    delete static_cast<CallCounter*>(data);
}

// Asks the bus itself which unique name stands behind a well-known one. The result is empty when
// nobody owns the name, as with Keyring::absent.
QByteArray ownerOf(GDBusConnection* connection, const char* name)
{
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return {};
    const gchar* owner = nullptr;
    // "&s" borrows the string from the reply, so it must be copied before the reply is released.
    g_variant_get(reply, "(&s)", &owner);
    QByteArray result(owner);
    g_variant_unref(reply);
    return result;
}

/// Drops our reference and lets GLib's default main context run until the
/// connection is gone, so that the next g_bus_get() connects afresh. Pending
/// callbacks there (nobody else runs that context between tests) hold it.
void releaseConnection(GDBusConnection* connection)
{
    // GLib sets this variable to null when the connection is finalized, which is how the loop
    // below learns that the last reference is gone.
    gpointer watch = connection;
    g_object_add_weak_pointer(G_OBJECT(connection), &watch);
    g_object_unref(connection);
    QDeadlineTimer deadline(30'000);
    while (watch && !deadline.hasExpired()) {
        // The iteration does not block, so the deadline is still checked when the context has
        // nothing to do; the short sleep keeps the loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE))
            QThread::msleep(1);
    }
    // At the deadline the connection is still alive and holds the address of a local variable,
    // which GLib would later write to after this function has returned.
    if (watch)
        g_object_remove_weak_pointer(G_OBJECT(watch), &watch);
}

} // namespace

SecretServiceSession::SecretServiceSession(Keyring keyring)
{
    m_running = start(keyring);
    // Undoing a failed start here gives a test that skips its old bus address back at once. The
    // destructor calls stop() again, which then finds no connection and no running launcher.
    if (!m_running)
        stop();
}

SecretServiceSession::~SecretServiceSession()
{
    stop();
}

bool SecretServiceSession::start(Keyring keyring)
{
    // Looking for the tools first lets failure() name the missing one, instead of reporting a
    // launcher that ended early.
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "gdbus"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            m_failure = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return false;
        }
    }
    if (!m_folder.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return false;
    }
    const QString runtime = m_folder.filePath("runtime");
    const QString data = m_folder.filePath("data");
    QDir().mkpath(runtime);
    QDir().mkpath(data);
    // Owner-only access, as a runtime directory must have. The bus also creates its socket in this
    // folder, through the listen address in the configuration.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile configuration(m_folder.filePath("bus.conf"));
    if (!configuration.open(QIODevice::WriteOnly)
        || configuration.write(QString::fromLatin1(busConfiguration).arg(runtime).toUtf8()) < 0) {
        m_failure = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // Closing flushes the text to disk before dbus-run-session reads the file by name.
    configuration.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The script must not inherit the desktop's bus or keyring control folder; dbus-run-session
    // sets the address of the new bus for it.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("GNOME_KEYRING_CONTROL");
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("XDG_DATA_HOME", data);
    // The empty password of Keyring::none also makes the script skip its wait for a default
    // collection, which would not appear.
    environment.insert("SKIMWELL_KEYRING_PASSWORD",
                       keyring == Keyring::login ? QString::fromLatin1(testPassword) : QString());
    environment.insert("SKIMWELL_KEYRING_MODE",
                       keyring == Keyring::absent ? QStringLiteral("absent") : QStringLiteral("daemon"));
    m_launcher.setProcessEnvironment(environment);
    m_launcher.setProcessChannelMode(QProcess::SeparateChannels);
    m_launcher.start("dbus-run-session", {"--config-file=" + configuration.fileName(), "--", "sh", "-c", launcher});
    if (!m_launcher.waitForStarted(startTimeoutMs)) {
        m_failure = QStringLiteral("dbus-run-session did not start: ") + m_launcher.errorString();
        return false;
    }

    // The ready line gets a fresh 90 seconds, not what is left from waiting for the process to
    // start.
    QDeadlineTimer deadline(startTimeoutMs);
    while (!m_launcher.canReadLine()) {
        const bool more = !deadline.hasExpired() && m_launcher.waitForReadyRead(int(deadline.remainingTime()));
        // A wait that fails is no error if a full line has arrived meanwhile. A successful wait
        // may have brought just part of a line, so the loop then tests again.
        if (!more && !m_launcher.canReadLine()) {
            m_failure = QStringLiteral("the Secret Service did not start: ")
                + QString::fromLocal8Bit(m_launcher.readAllStandardOutput() + m_launcher.readAllStandardError());
            return false;
        }
    }
    QByteArray line = m_launcher.readLine();
    line = line.trimmed();
    // The script answers either "ready <address>" or "failed <reason>"; the second is kept whole
    // as the failure text. For "ready unix:path=/x", mid(6) skips "ready " and leaves
    // "unix:path=/x".
    if (!line.startsWith("ready ")) {
        m_failure = QString::fromLocal8Bit(line);
        return false;
    }
    m_address = line.mid(6);

    // An unset variable leaves the optional empty, so stop() can tell it from one that was set to
    // an empty value.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    // Drops libsecret's cached service, which may still belong to the previous bus. This has to
    // come before the first lookup on the new one.
    secret_service_disconnect();

    GError* error = nullptr;
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // GLib hands out one shared session connection per process. If something still holds the one
    // of an ended bus, it comes back closed and without an error, hence the second message.
    if (!m_connection || g_dbus_connection_is_closed(m_connection)) {
        m_failure = QStringLiteral("cannot connect to the private bus: ")
            + QString::fromUtf8(error ? error->message : "the process still holds a closed session connection");
        g_clear_error(&error);
        return false;
    }
    // The bus goes away before the process does: that must not end it.
    g_dbus_connection_set_exit_on_close(m_connection, FALSE);
    // The owner is looked up before the filter exists, and that call goes to the bus, so the count
    // starts at zero.
    m_filter = g_dbus_connection_add_filter(
        m_connection, countCalls, new CallCounter{ownerOf(m_connection, "org.freedesktop.secrets"), m_calls},
        releaseCounter);
    return true;
}

void SecretServiceSession::stop()
{
    // The cached service holds references to the connection, so it must go before
    // releaseConnection() waits for the last one to disappear.
    secret_service_disconnect();
    if (m_connection) {
        if (m_filter)
            g_dbus_connection_remove_filter(m_connection, m_filter);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        releaseConnection(m_connection);
        m_connection = nullptr;
    }
    // m_address is set just before the variable is changed, so a start that failed earlier leaves
    // the environment alone.
    if (!m_address.isEmpty()) {
        if (m_previousAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *m_previousAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (m_launcher.state() != QProcess::NotRunning) {
        // End of input ends the script's cat; it then stops the daemon and exits, and the bus ends
        // with it. Killing is the fallback after ten seconds.
        m_launcher.closeWriteChannel();
        if (!m_launcher.waitForFinished(10'000)) {
            m_launcher.kill();
            m_launcher.waitForFinished(5'000);
        }
    }
}

// Answers -1 when the service cannot be reached or the search fails, so 0 means that the search
// ran and found nothing.
int SecretServiceSession::itemCount(const QString& service, const QString& account) const
{
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!secrets)
        return -1;
    GHashTable* query = attributes(service, account);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(secrets, &testSchema, query, SECRET_SEARCH_ALL, nullptr, &error);
    // The error must be read before g_clear_error() resets it to null. An empty result is a null
    // list, whose length is 0.
    const int count = error ? -1 : int(g_list_length(items));
    g_clear_error(&error);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(query);
    g_object_unref(secrets);
    return count;
}

// Empty both when no item matches and when the service or the search fails; itemCount() tells
// these cases apart.
std::optional<QString> SecretServiceSession::label(const QString& service, const QString& account) const
{
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!secrets)
        return std::nullopt;
    GHashTable* query = attributes(service, account);
    GList* items = secret_service_search_sync(secrets, &testSchema, query, SECRET_SEARCH_ALL, nullptr, nullptr);
    std::optional<QString> result;
    if (items) {
        gchar* label = secret_item_get_label(SECRET_ITEM(items->data));
        result = QString::fromUtf8(label);
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(query);
    g_object_unref(secrets);
    return result;
}

std::optional<QByteArray> SecretServiceSession::secret(const QString& service, const QString& account) const
{
    // Secret values travel inside a Secret Service session, so one is opened here; counting items
    // and reading labels need none.
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    if (!secrets)
        return std::nullopt;
    GHashTable* query = attributes(service, account);
    SecretValue* value = secret_service_lookup_sync(secrets, &testSchema, query, nullptr, nullptr);
    std::optional<QByteArray> result;
    if (value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The explicit length keeps zero bytes inside the secret. An item with an empty secret
        // gives an empty array, not an empty optional.
        result = QByteArray(bytes, qsizetype(length));
        secret_value_unref(value);
    }
    g_hash_table_unref(query);
    g_object_unref(secrets);
    return result;
}

// The session collection needs no keyring, so this also works with Keyring::none. Storing the same
// service and account again updates the item instead of adding a second.
bool SecretServiceSession::storeInSessionCollection(const QString& service, const QString& account,
                                                    const QByteArray& secret) const
{
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
    if (!secrets)
        return false;
    GHashTable* query = attributes(service, account);
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const bool stored = secret_service_store_sync(secrets, &testSchema, query, SECRET_COLLECTION_SESSION, "test item",
                                                  value, nullptr, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(query);
    g_object_unref(secrets);
    return stored;
}

// False when there is no default collection, as with Keyring::none, or when the service reports
// nothing as locked.
bool SecretServiceSession::lockDefaultCollection() const
{
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!secrets)
        return false;
    SecretCollection* collection =
        secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    bool locked = false;
    if (collection) {
        // The list merely borrows the collection: g_list_free() releases the list alone, and the
        // reference is dropped separately.
        GList* objects = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(secrets, objects, nullptr, nullptr, nullptr) > 0;
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_object_unref(secrets);
    return locked;
}

// Needs a running session, since it calls over m_connection, and one made with Keyring::login,
// whose password it sends.
bool SecretServiceSession::unlockDefaultCollection() const
{
    const auto call = [this](const char* path, const char* interface, const char* method, GVariant* arguments,
                             const char* replyType) {
        return g_dbus_connection_call_sync(m_connection, "org.freedesktop.secrets", path, interface, method, arguments,
                                           G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    };
    // The "plain" algorithm sends the secret unencrypted and needs no key exchange, so its input
    // is an empty string.
    GVariant* opened = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    GVariant* alias = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                           g_variant_new("(s)", "default"), "(o)");
    bool unlocked = false;
    if (opened && alias) {
        const char* session = nullptr;
        const char* collection = nullptr;
        GVariant* ignored = nullptr;
        // "v" hands over a new reference that must be released, while "&o" points into the reply.
        // Both replies therefore stay alive until the unlock call is done.
        g_variant_get(opened, "(v&o)", &ignored, &session);
        g_variant_get(alias, "(&o)", &collection);
        g_variant_unref(ignored);
        const QByteArray password(testPassword);
        // The Secret Service's secret structure: session path, algorithm parameters (empty for
        // "plain"), value and content type. It is a floating variant, which the arguments of the
        // call below take over.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.constData(), password.size(), 1), "text/plain");
        // gnome-keyring's own call for unlocking with the password a login gives it.
        GVariant* reply = call("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                               "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection, secret), "()");
        // The reply carries no values, so its mere arrival means success; a D-Bus error gives
        // null.
        unlocked = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
    }
    if (opened)
        g_variant_unref(opened);
    if (alias)
        g_variant_unref(alias);
    return unlocked;
}
