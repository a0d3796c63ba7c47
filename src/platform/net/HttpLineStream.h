#pragma once

// One HTTP request whose reply body is read line by line as it arrives
// (server-sent events, streamed JSON lines).
//
// Usage, inside a QCoro::Task coroutine on the main thread:
//   HttpLineStream stream(manager, request, "POST", body, token);
//   co_await stream.waitForHead();              // HttpTransferError: no reply at all
//   if (!stream.isHttp() || stream.statusCode() != 200) ...
//   while (true) {
//       std::optional<QByteArray> line = co_await stream.nextLine();
//       if (!line) break;                       // the body has ended
//       ...                                     // the line, without its terminator
//   }
//
// Rules:
// - Lines end at "\n", "\r\n" or "\r" (the terminators of server-sent events),
//   however the bytes were split on the way; a line is handed out only once
//   it is complete, so a multi-byte UTF-8 character is never cut. A last line
//   without terminator counts when the body ends normally. Blank lines are
//   handed out as empty lines.
// - Redirects are not followed: a 3xx reply is the response. Only http and
//   https URLs are sent; for any other scheme nothing goes out and the reply
//   counts as "not HTTP" with an empty body.
// - A failure below HTTP (refused, host not found, connection dropped, time-out)
//   is thrown as HttpTransferError: by waitForHead() when no response head has
//   arrived, by nextLine() once the lines received before it are used up. A
//   reply with an HTTP error status is no failure: its body is read as usual.
//   A body shorter than its stated Content-Length is a dropped connection
//   (Qt may end such a reply without an error).
// - Every stream is bounded (Limits): a line longer than `longestLine`, a
//   body longer than `maximumBytes` or a reply that has not ended by
//   `deadline` aborts the transfer, and nextLine() throws HttpTransferError
//   (kind tooLarge or timedOut) whose message says which, as a sentence.
//   restOfBody() reads what an error status came with, up to a size.
// - Cancelling `token` aborts the transfer and ends the current or next wait
//   with CancellationError; the waiting coroutine resumes exactly once.
//   Destroying the stream aborts a transfer that is still running.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class ReplyGuard;

class HttpLineStream
{
public:
    struct Limits {
        /// A summary's events are a few hundred bytes each.
        qsizetype longestLine = 1024 * 1024;
        /// Far above the longest answer a provider streams (25,000 tokens of events).
        qint64 maximumBytes = 64 * 1024 * 1024;
        /// A whole answer, prompt reading included, on the slowest local server.
        std::chrono::milliseconds deadline = std::chrono::hours(2);
    };

    /// Sends the request at once (call this on the thread of `manager`).
    HttpLineStream(QNetworkAccessManager& manager, QNetworkRequest request, const QByteArray& verb,
                   const QByteArray& body, std::stop_token token);
    HttpLineStream(QNetworkAccessManager& manager, QNetworkRequest request, const QByteArray& verb,
                   const QByteArray& body, std::stop_token token, Limits limits);
    ~HttpLineStream();
    HttpLineStream(const HttpLineStream&) = delete;
    HttpLineStream& operator=(const HttpLineStream&) = delete;

    /// Completes when the response head has arrived (or the reply has ended
    /// without one, for a reply that is not HTTP).
    QCoro::Task<> waitForHead();
    /// True when the reply carries an HTTP status.
    bool isHttp() const;
    /// The HTTP status, 0 when the reply is not HTTP.
    int statusCode() const;

    /// The next line of the body without its terminator, or none at its end.
    QCoro::Task<std::optional<QByteArray>> nextLine();
    /// The body bytes taken from the reply so far.
    qint64 bytesReceived() const { return m_received; }
    /// The bytes taken but not yet handed out: at most the longest line and what one read brought.
    qsizetype bytesHeld() const { return m_buffer.size() - m_start; }

    struct BodyText {
        QByteArray text; ///< the lines without their terminators, joined
        bool cut = false; ///< the body went on past `atMost`; the transfer was stopped there
    };
    /// The rest of the body's lines joined without terminators, at most
    /// `atMost` bytes of them: what an error status says, never more.
    QCoro::Task<BodyText> restOfBody(qsizetype atMost);

private:
    QCoro::Task<> waitForActivity();
    void takeArrivedBytes();
    std::optional<QByteArray> takeLine();
    std::optional<QByteArray> takeRest();
    void throwIfFailed() const;
    void throwIfBreached() const;
    void throwIfLineTooLong();
    void throwIfShort() const;
    static void abortLater(QNetworkReply* reply);

    QPointer<QNetworkReply> m_reply;
    Limits m_limits;
    ReplyGuard* m_guard = nullptr;
    bool m_lineTooLong = false;
    std::stop_token m_token;
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
    QByteArray m_buffer;
    qint64 m_received = 0;       ///< body bytes read from the reply
    qsizetype m_start = 0;       ///< where the next line begins in m_buffer
    qsizetype m_scanned = 0;     ///< m_buffer up to here holds no terminator after m_start
    bool m_skipLineFeed = false; ///< the last line ended in "\r": a "\n" right after belongs to it
};
