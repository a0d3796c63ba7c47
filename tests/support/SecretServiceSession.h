#pragma once

// SecretServiceSession: a real Secret Service (gnome-keyring-daemon) on a
// private D-Bus session bus, for the lifetime of the object.
//
//   SecretServiceSession session;
//   if (!session.isRunning())
//       GTEST_SKIP() << session.failure();   // only when the daemon cannot start
//   ... code under test talks to the Secret Service through libsecret ...
//   session.itemCount("app.id", "account");
//
// It runs `dbus-run-session` with a private bus configuration (no service
// activation) around a small shell launcher, which starts
// `gnome-keyring-daemon --foreground --unlock --components=secrets` with its own
// data and runtime folders, waits until the service is up and prints the bus
// address. The test process then points DBUS_SESSION_BUS_ADDRESS at that bus
// (restored afterwards). The launcher waits on its standard input, so the bus
// and the daemon end when the object goes, or when the test process dies.
//
// With `Keyring::login` the daemon is given a password on standard input and
// creates an unlocked "login" keyring as the default collection. With
// `Keyring::none` it gets an empty password, which creates no keyring: only
// the in-memory "session" collection exists, and storing into the default
// collection fails, as on a desktop whose user never set a keyring up. With
// `Keyring::absent` no daemon runs at all: the bus has no
// org.freedesktop.secrets, as on a desktop without any keyring.
//
// The process's session-bus connection is made not to end the process when the
// bus goes away, and is closed (with libsecret's cached service) at the end, so
// a later session in the same process starts afresh.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>

typedef struct _GDBusConnection GDBusConnection;

class SecretServiceSession
{
public:
    enum class Keyring { login, none, absent };

    explicit SecretServiceSession(Keyring keyring = Keyring::login);
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    bool isRunning() const { return m_running; }
    /// Why the session did not start.
    QString failure() const { return m_failure; }
    QByteArray busAddress() const { return m_address; }

    /// The number of items with these two attributes, in every collection,
    /// locked or not.
    int itemCount(const QString& service, const QString& account) const;
    /// The label of the first such item, as a keyring manager (Seahorse, KDE Wallet) shows it.
    std::optional<QString> label(const QString& service, const QString& account) const;
    /// The secret of the first such item, read directly from the service.
    std::optional<QByteArray> secret(const QString& service, const QString& account) const;
    /// Stores an item with these attributes in the in-memory "session" collection.
    bool storeInSessionCollection(const QString& service, const QString& account, const QByteArray& secret) const;
    /// Locks the default collection, as a desktop does on its own after a while.
    bool lockDefaultCollection() const;
    /// Unlocks the default login keyring with its password, without a prompt,
    /// as the user's login or another program does.
    bool unlockDefaultCollection() const;
    /// Method calls this process has sent to the Secret Service so far.
    int callsToSecretService() const { return m_calls->load(); }

private:
    bool start(Keyring keyring);
    void stop();

    QTemporaryDir m_folder;
    QProcess m_launcher;
    QByteArray m_address;
    std::optional<QByteArray> m_previousAddress;
    GDBusConnection* m_connection = nullptr;
    unsigned m_filter = 0;
    std::shared_ptr<std::atomic<int>> m_calls = std::make_shared<std::atomic<int>>(0);
    bool m_running = false;
    QString m_failure;
};
