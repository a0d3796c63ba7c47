#pragma once

// SilentPrompter: the desktop's keyring prompter (the window in which
// gnome-keyring asks "Choose password for new keyring" or for an unlock
// password), as a user who never answers: it takes every prompt the daemon
// opens on the current session bus and leaves it open until the test
// dismisses it, as a user pressing Cancel would.
//
//   SecretServiceSession session{SecretServiceSession::Keyring::none};
//   SilentPrompter prompter;               // after the session, on its bus
//   ... save a key: the daemon opens a prompt and waits ...
//   QTest::qWaitFor([&] { return prompter.promptsOpened() == 1; });
//   prompter.dismiss();                    // the prompt ends as cancelled
//
// It owns gcr's system-prompter name on the bus and answers its calls at
// once; the answer the daemon waits for (the callback's PromptReady) never
// comes. Its calls are served in GLib's default main context, which Qt's
// event loop runs.

#include <QByteArray>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

class SilentPrompter
{
public:
    SilentPrompter();
    ~SilentPrompter();
    SilentPrompter(const SilentPrompter&) = delete;
    SilentPrompter& operator=(const SilentPrompter&) = delete;

    /// Whether it holds the prompter's name on the bus.
    bool isServing() const { return m_registration != 0; }

    /// Prompts the daemon has begun since the start.
    int promptsOpened() const { return m_opened; }
    /// Whether a prompt is open now.
    bool isPromptOpen() const { return !m_callbackPath.isEmpty(); }

    /// Ends the open prompt as if the user pressed Cancel.
    void dismiss();

private:
    static void handleCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, void* data);

    GDBusConnection* m_connection = nullptr;
    unsigned m_registration = 0;
    int m_opened = 0;
    QByteArray m_caller;
    QByteArray m_callbackPath;
};
