#pragma once

#include "platform/net/HttpTransferError.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

/// Holds one reply to a ceiling in bytes and a bound in time, whoever reads
/// its body: every outside read of the application goes through one of these
/// (a whole answer through BoundedReply, a file through ResumableDownload, a
/// stream of lines through HttpLineStream). The reader counts the body bytes
/// it takes; the guard aborts the reply as soon as a limit is passed, and the
/// reader ends with what the guard says.
///
///   ReplyGuard* guard = ReplyGuard::watch(*reply, {.maximumBytes = 1 << 20, .deadline = 60s});
///   ... on readyRead:  if (!guard->count(bytes.size())) return;   // aborted
///   ... once finished: if (guard->failure()) throw *guard->failure();
///
/// Time is bounded by a deadline for the whole transfer, or, for a file
/// whose length a user may wait for, by a pace: at least `floorBytes` in
/// every `floorWindow`, and since the start an average that must rise by
/// `risePerMinute` bytes a second for each minute run. The rising average
/// makes any transfer end in a time a user would wait: one that drips just
/// above the window floor ends within the hour, a 2 GiB file needs about
/// 3 hours at the default rise, and a fast one never meets it. The pace is
/// judged at the end of each window, with the elapsed time read from
/// `clock`, so a test can drive the time instead of waiting for it.
///
/// It lives as the reply's child, on the reply's thread.
class ReplyGuard : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Pace {
        qint64 floorBytes = 20 * 1024;
        std::chrono::milliseconds floorWindow = std::chrono::minutes(5);
        /// Bytes a second that the average must gain for each minute run.
        qint64 risePerMinute = 1024;
    };
    struct Limits {
        std::optional<qint64> maximumBytes;
        std::optional<std::chrono::milliseconds> deadline;
        std::optional<Pace> pace;
        /// The time of the rising average; the steady clock when empty.
        Clock clock;
    };
    enum class Breach { none, tooLarge, tooLate, belowFloor, belowRisingAverage };

    /// Starts watching `reply`; the time counts from now.
    static ReplyGuard* watch(QNetworkReply& reply, Limits limits);

    /// Counts `bytes` more of the body; false (and the reply aborted) when
    /// they pass the ceiling or a limit was passed before.
    bool count(qint64 bytes);
    qint64 counted() const { return m_counted; }
    Breach breach() const { return m_breach; }
    /// What was passed, as a clause that follows a colon ("the server sent
    /// more than 1 MB."); empty when nothing was.
    QString breachText() const;
    /// The passed limit as a transfer failure whose message is breachText(),
    /// or none.
    std::optional<HttpTransferError> failure() const;

    /// A ceiling in whole units: "1 MB", "64 KB" or "1500 bytes".
    static QString ceilingText(qint64 bytes);

signals:
    /// A limit was passed and the reply aborted.
    void breached();

private:
    ReplyGuard(QNetworkReply& reply, Limits limits);
    std::chrono::steady_clock::time_point now() const;
    void checkStatedSize();
    void judgePace();
    qint64 risingAverageNeeds(std::chrono::milliseconds elapsed) const;
    void stop(Breach breach);

    QNetworkReply& m_reply;
    Limits m_limits;
    std::chrono::steady_clock::time_point m_start;
    Breach m_breach = Breach::none;
    QTimer m_deadline;
    QTimer m_paceWindow;
    qint64 m_counted = 0;
    qint64 m_countedInWindow = 0;
    std::chrono::milliseconds m_elapsedAtBreach{0};
};
