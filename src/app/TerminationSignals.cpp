/*
 * Carries SIGTERM and SIGINT from the signal handler into the event loop through a socket pair:
 * handle() writes the signal number to end 1, the notifier watches end 0, and readPending() turns
 * a byte into terminationRequested(). The pair is global because a signal handler receives no
 * object pointer. The sockets must exist before the handlers are installed and outlast them.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalSockets[2] = {-1, -1};

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // An open pair belongs to another instance; this one then has no notifier, and its destructor
    // leaves the pair and the handlers alone.
    if (signalSockets[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    ::fcntl(signalSockets[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    struct sigaction action {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The default actions come back before the sockets close, so that handle() cannot write to a
    // closed or reused descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void TerminationSignals::handle(int number)
{
    // Only async-signal-safe calls here.
    const char byte = static_cast<char>(number);
    // This end is non-blocking: when the socket buffer is full the byte is dropped instead of
    // stalling the interrupted thread.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
}

void TerminationSignals::readPending()
{
    char byte = 0;
    if (::read(signalSockets[0], &byte, 1) == 1)
        emit terminationRequested(static_cast<unsigned char>(byte));
}
