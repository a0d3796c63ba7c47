#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char raiseRequest[] = "raise\n";
// A start that is refused none of these waits on the running instance's kernel
// socket, not on its event loop, so only a hung system reaches them.
constexpr int connectWaitMs = 10'000;
constexpr int writeWaitMs = 10'000;
// Requests are one short line; a peer that sends more is no start of ours.
constexpr qint64 longestRequest = 256;

// Held while one start claims the socket: the check that nobody answers and
// the removal of what a crashed instance left are one step for every start.
class ClaimLock
{
public:
    explicit ClaimLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ClaimLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

private:
    int m_fd;
};

} // namespace

QString SingleInstance::serverPath(const QString& applicationId)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + '/' + applicationId + '-' + QString::number(::getuid()) + QStringLiteral(".instance");
}

SingleInstance::SingleInstance(QString serverPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(serverPath))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptRequests);
}

SingleInstance::Claim SingleInstance::claim()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const ClaimLock lock(m_path + QStringLiteral(".lock"));
    switch (handOver()) {
    case Answer::handedOver:
        return Claim::handedOver;
    case Answer::refused:
        // Under the lock nobody else claims, and nobody listens there: what is
        // left at the path is a crashed instance's socket.
        QLocalServer::removeServer(m_path);
        break;
    case Answer::unknown:
        break; // not proven dead: whatever is there stays, and listening fails
    }
    return m_server.listen(m_path) ? Claim::running : Claim::failed;
}

SingleInstance::Answer SingleInstance::handOver() const
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(connectWaitMs)) {
        const auto error = socket.error();
        const bool nobodyListens = error == QLocalSocket::ServerNotFoundError
                                   || error == QLocalSocket::ConnectionRefusedError;
        return nobodyListens ? Answer::refused : Answer::unknown;
    }
    // Delivered once written: the instance reads it when its event loop next runs.
    socket.write(raiseRequest);
    socket.flush();
    if (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(writeWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(writeWaitMs);
    return Answer::handedOver;
}

void SingleInstance::acceptRequests()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(*socket); });
        readRequests(*socket);
    }
}

void SingleInstance::readRequests(QLocalSocket& socket)
{
    while (socket.canReadLine()) {
        if (socket.readLine(longestRequest + 1) == raiseRequest)
            emit raiseRequested();
    }
    if (socket.bytesAvailable() > longestRequest)
        socket.abort();
}
