/*
 * Watches one reply and aborts it at the first limit passed. Body bytes arrive through count(),
 * the stated length through the reply's header signal, and time through two timers; all of them
 * end in stop(), which records the breach, aborts and signals. After that breachText() and
 * failure() word the recorded breach from the limits and the counts.
 */
#include "platform/net/ReplyGuard.h"

#include "platform/files/DiskSpace.h"
#include "platform/tasks/DurationText.h"

using namespace std::chrono;

QString ReplyGuard::ceilingText(qint64 bytes)
{
    constexpr qint64 kilobyte = 1024;
    constexpr qint64 megabyte = 1024 * kilobyte;
    // The largest unit that divides evenly wins, so nothing is rounded: 1048576 gives "1 MB",
    // while 1572864 gives "1536 KB".
    if (bytes >= megabyte && bytes % megabyte == 0)
        return QStringLiteral("%1 MB").arg(bytes / megabyte);
    if (bytes >= kilobyte && bytes % kilobyte == 0)
        return QStringLiteral("%1 KB").arg(bytes / kilobyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

ReplyGuard* ReplyGuard::watch(QNetworkReply& reply, Limits limits)
{
    // The constructor makes the reply its parent, which deletes it; the caller must not.
    return new ReplyGuard(reply, std::move(limits));
}

ReplyGuard::ReplyGuard(QNetworkReply& reply, Limits limits)
    : QObject(&reply)
    , m_reply(reply)
    , m_limits(std::move(limits))
{
    m_start = now();
    connect(&reply, &QNetworkReply::finished, &m_deadline, &QTimer::stop);
    connect(&reply, &QNetworkReply::finished, &m_paceWindow, &QTimer::stop);
    // checkStatedSize reads the ceiling without a test, so it may only be connected when there is
    // one.
    if (m_limits.maximumBytes)
        connect(&reply, &QNetworkReply::metaDataChanged, this, &ReplyGuard::checkStatedSize);
    if (m_limits.deadline) {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { stop(Breach::tooLate); });
        m_deadline.start(*m_limits.deadline);
    }
    if (m_limits.pace) {
        connect(&m_paceWindow, &QTimer::timeout, this, &ReplyGuard::judgePace);
        // Unlike the deadline, this timer repeats, once per window.
        m_paceWindow.start(m_limits.pace->floorWindow);
    }
}

steady_clock::time_point ReplyGuard::now() const
{
    return m_limits.clock ? m_limits.clock() : steady_clock::now();
}

bool ReplyGuard::count(qint64 bytes)
{
    if (m_breach != Breach::none)
        return false;
    // Reaching the ceiling exactly is allowed: with 900 of 1000 counted, 100 more pass and 101
    // stop the reply. The refused bytes are not counted.
    if (m_limits.maximumBytes && m_counted + bytes > *m_limits.maximumBytes) {
        stop(Breach::tooLarge);
        return false;
    }
    m_counted += bytes;
    m_countedInWindow += bytes;
    return true;
}

void ReplyGuard::checkStatedSize()
{
    const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > *m_limits.maximumBytes)
        stop(Breach::tooLarge);
}

// What the average must have brought by `elapsed`: the required rate rises
// by risePerMinute for each minute, so the bytes grow with the square of the time.
qint64 ReplyGuard::risingAverageNeeds(milliseconds elapsed) const
{
    // At the default rise of 1024, 10 minutes require an average of 10240 bytes a second, so 1024
    // * 600 * 600 / 60 = 6144000 bytes.
    const double seconds = duration<double>(elapsed).count();
    return qint64(double(m_limits.pace->risePerMinute) * seconds * seconds / 60.0);
}

void ReplyGuard::judgePace()
{
    if (m_breach != Breach::none || m_reply.isFinished())
        return;
    // Takes this window's bytes and starts the next window at zero.
    const qint64 inWindow = std::exchange(m_countedInWindow, 0);
    if (inWindow < m_limits.pace->floorBytes) {
        stop(Breach::belowFloor);
        return;
    }
    const milliseconds elapsed = duration_cast<milliseconds>(now() - m_start);
    if (m_counted < risingAverageNeeds(elapsed)) {
        // Kept so that breachText() states the need for the moment that was judged.
        m_elapsedAtBreach = elapsed;
        stop(Breach::belowRisingAverage);
    }
}

void ReplyGuard::stop(Breach breach)
{
    if (m_breach != Breach::none)
        return;
    // Set before the abort, which makes the reply emit finished: a reader that asks failure()
    // there must already find the breach. The first breach stands.
    m_breach = breach;
    m_deadline.stop();
    m_paceWindow.stop();
    if (!m_reply.isFinished())
        m_reply.abort();
    emit breached();
}

QString ReplyGuard::breachText() const
{
    // Each breach can only arise when its limit is set, so the optionals are read without a test.
    switch (m_breach) {
    case Breach::tooLarge:
        return QStringLiteral("the server sent more than %1.").arg(ceilingText(*m_limits.maximumBytes));
    case Breach::tooLate:
        return QStringLiteral("the server did not finish within %1.").arg(DurationText::of(*m_limits.deadline));
    case Breach::belowFloor:
        return QStringLiteral("less than %1 arrived in %2.")
            .arg(DiskSpace::sizeText(m_limits.pace->floorBytes), DurationText::of(m_limits.pace->floorWindow));
    case Breach::belowRisingAverage:
        return QStringLiteral("in %1 only %2 arrived, and a transfer that has run this long must bring at least %3.")
            .arg(DurationText::of(m_elapsedAtBreach), DiskSpace::sizeText(m_counted),
                 DiskSpace::sizeText(risingAverageNeeds(m_elapsedAtBreach)));
    case Breach::none:
        break;
    }
    return {};
}

std::optional<HttpTransferError> ReplyGuard::failure() const
{
    switch (m_breach) {
    case Breach::tooLarge:
        // HttpTransferError::of would call the aborted reply timedOut, so a reader has to ask here
        // first to learn that it was too large.
        return HttpTransferError(HttpTransferError::Kind::tooLarge, QNetworkReply::OperationCanceledError,
                                 breachText());
    case Breach::tooLate:
    case Breach::belowFloor:
    case Breach::belowRisingAverage:
        return HttpTransferError(HttpTransferError::Kind::timedOut, QNetworkReply::OperationCanceledError,
                                 breachText());
    case Breach::none:
        break;
    }
    return std::nullopt;
}
