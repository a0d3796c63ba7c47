#pragma once

// Running one outside program to its end from a coroutine.
//
// Usage, inside a QCoro::Task coroutine:
//   ChildProcess::Result result = co_await ChildProcess::run(
//       "/path/to/tool", {"--newline", url},
//       [](const QString& line) { ... },   // every line of either stream
//       token);
//   if (result.status != 0) ... result.standardError ...
//
// The program gets a fixed argument list (never a shell), the application's
// environment and working folder, and an empty standard input. Its standard
// output and standard error are read separately and cut into lines (LF, CR
// and CR LF each end a line, see ChildProcessOutput); `onLine` receives the
// lines of both streams in arrival order, on the thread that awaits.
//
// Cancelling `token` asks the child to terminate (SIGTERM) and nothing more:
// run() still waits for the child to exit and returns its status and output,
// so the caller decides what a cancelled run means. A token cancelled before
// the call terminates the child as soon as it has started. The cancellation
// may come from any thread. A program that cannot be started throws
// ChildProcess::StartError; a non-zero exit status is not an error of run().
//
// What a child prints is bounded like every outside read (Limits): each
// stream's kept text and longest line (see ChildProcessOutput), and the time:
// a child that prints nothing on either stream for `silence` is terminated,
// and its standard error ends with a line that says so.

#include "platform/tasks/ChildProcessOutput.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <stop_token>

class ChildProcess
{
public:
    using LineHandler = std::function<void(const QString& line)>;

    struct Result {
        /// The exit status, or the signal number when a signal ended the child.
        int status = 0;
        /// Every line of the stream, each followed by "\n".
        QString standardOutput;
        QString standardError;
    };

    /// The program could not be started; what() is the system's reason.
    class StartError : public std::runtime_error
    {
    public:
        explicit StartError(const QString& message);
        QString message() const { return QString::fromStdString(what()); }
    };

    struct Limits {
        /// Far longer than any step of the tools run here stays quiet.
        std::chrono::milliseconds silence = std::chrono::minutes(10);
        ChildProcessOutput::Limits output;
    };

    static QCoro::Task<Result> run(QString program, QStringList arguments, LineHandler onLine = {},
                                   std::stop_token token = {});
    static QCoro::Task<Result> run(QString program, QStringList arguments, LineHandler onLine,
                                   std::stop_token token, Limits limits);

    /// The command line as a POSIX shell would read it, for logs only: a part
    /// made only of letters, marks, digits and "-_./=:%" stays as it is, any
    /// other (and the empty part) is put in single quotes.
    static QString shellQuoted(const QString& program, const QStringList& arguments);

    ChildProcess() = delete;
};
