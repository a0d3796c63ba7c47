#include "platform/files/FolderLock.h"

#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The holder's text is a few short lines; more is not ours and is not read.
constexpr qsizetype longestHolderText = 4096;
// A file removed or replaced between opening and locking (its holder let it
// go) is opened again: the lock is on the file the path names. A path that
// keeps changing is no lock.
constexpr int attempts = 5;

QByteArray holderText(const FolderLock::Holder& holder)
{
    return "host=" + holder.host.toUtf8() + "\nuser=" + holder.user.toUtf8()
           + "\npid=" + QByteArray::number(holder.processId) + '\n';
}

FolderLock::Holder parseHolder(const QByteArray& text)
{
    FolderLock::Holder holder;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (key == "host")
            holder.host = value;
        else if (key == "user")
            holder.user = value;
        else if (key == "pid")
            holder.processId = value.toLongLong();
    }
    return holder;
}

FolderLock::Holder readHolder(int fd)
{
    QByteArray text(longestHolderText, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < text.size()) {
        const ssize_t count = ::pread(fd, text.data() + total, size_t(text.size() - total), total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {};
        if (count == 0)
            break;
        total += count;
    }
    text.truncate(total);
    return parseHolder(text);
}

} // namespace

FolderLock::FolderLock(const QString& folder)
    : m_path(folder + '/' + fileName)
{
    take();
}

FolderLock::~FolderLock()
{
    if (m_fd < 0)
        return;
    // The folder is left as it was before it was opened. The file goes while
    // still locked: a start that opened it meanwhile finds, once it has the
    // lock, that the path names another file or none, and opens again.
    if (m_state == State::held && isStillAtPath())
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

FolderLock::Holder FolderLock::thisProcess()
{
    const passwd* account = ::getpwuid(::geteuid());
    return {QSysInfo::machineHostName(),
            account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid()),
            qint64(::getpid())};
}

void FolderLock::fail(int error)
{
    m_state = State::failed;
    m_error = QString::fromLocal8Bit(std::strerror(error));
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void FolderLock::take()
{
    const QByteArray path = QFile::encodeName(m_path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0)
            return fail(errno);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET; // the whole file
        if (::fcntl(m_fd, F_OFD_SETLK, &range) != 0) {
            const int error = errno;
            if (error != EAGAIN && error != EACCES)
                return fail(error);
            m_holder = readHolder(m_fd);
            m_state = State::heldElsewhere;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        if (!isStillAtPath()) {
            ::close(m_fd);
            m_fd = -1;
            continue;
        }
        m_holder = thisProcess();
        const QByteArray text = holderText(m_holder);
        // Only for the start that finds the folder held: the lock holds without it.
        if (::ftruncate(m_fd, 0) == 0) {
            const ssize_t written = ::pwrite(m_fd, text.constData(), size_t(text.size()), 0);
            Q_UNUSED(written)
        }
        m_state = State::held;
        return;
    }
    fail(EAGAIN);
}

bool FolderLock::isStillAtPath() const
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(m_fd, &opened) == 0 && ::lstat(QFile::encodeName(m_path).constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
