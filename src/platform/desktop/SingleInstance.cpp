#include "platform/desktop/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char raiseRequest[] = "raise\n";
// Requests are one short line; a peer that sends more is no start of ours.
constexpr qint64 longestRequest = 256;

// Held while one start claims the socket: the check that nobody answers and
// the removal of what a crashed instance left are one step for every start.
// A lock that cannot be taken is no lock: the claim then fails.
class ClaimLock
{
public:
    explicit ClaimLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        int result = 0;
        while ((result = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0)
            m_error = errno;
    }
    ~ClaimLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

    bool isHeld() const { return m_fd >= 0 && m_error == 0; }
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

} // namespace

QString SingleInstance::serverPath(const QString& applicationId)
{
    // Qt answers nothing for a runtime folder that is not the user's own and private.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return folder + '/' + applicationId + '-' + QString::number(::getuid()) + QStringLiteral(".instance");
}

SingleInstance::SingleInstance(QString serverPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(serverPath))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptRequests);
}

SingleInstance::Claim SingleInstance::fail(Failure failure, QString detail)
{
    m_failure = failure;
    m_failureDetail = std::move(detail);
    return Claim::failed;
}

SingleInstance::Claim SingleInstance::claim()
{
    m_failure = Failure::none;
    m_failureDetail.clear();
    if (m_path.isEmpty())
        return fail(Failure::noRuntimeFolder);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const ClaimLock lock(m_path + QStringLiteral(".lock"));
    if (!lock.isHeld())
        return fail(Failure::cannotCheck, QString::fromLocal8Bit(std::strerror(lock.error())));
    int error = 0;
    switch (handOver(error)) {
    case Answer::handedOver:
        return Claim::handedOver;
    case Answer::notAnswering:
        return fail(Failure::notAnswering);
    case Answer::unknown:
        // Not proven dead: whatever is there stays.
        return fail(Failure::cannotCheck, QString::fromLocal8Bit(std::strerror(error)));
    case Answer::refused:
        // Under the lock nobody else claims, and nobody listens there: what is
        // left at the path is a crashed instance's socket.
        QLocalServer::removeServer(m_path);
        break;
    }
    if (!m_server.listen(m_path))
        return fail(Failure::cannotCheck, m_server.errorString());
    return Claim::running;
}

// A Unix socket connects at once or not at all: a listener whose queue is full
// answers EAGAIN without a wait, and the request, once written, waits in the
// instance's queue until its event loop reads it.
SingleInstance::Answer SingleInstance::handOver(int& error) const
{
    const QByteArray path = QFile::encodeName(m_path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
        return Answer::unknown;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return Answer::unknown;
    }
    int result = 0;
    while ((result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) != 0
           && errno == EINTR) {
    }
    Answer answer = Answer::unknown;
    if (result != 0) {
        error = errno;
        if (error == ENOENT || error == ECONNREFUSED)
            answer = Answer::refused;
        else if (error == EAGAIN)
            answer = Answer::notAnswering;
    } else if (::send(fd, raiseRequest, sizeof raiseRequest - 1, MSG_NOSIGNAL) == qint64(sizeof raiseRequest - 1)) {
        answer = Answer::handedOver;
    } else {
        error = errno;
    }
    ::close(fd);
    return answer;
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
