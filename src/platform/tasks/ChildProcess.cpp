/*
 * Runs an outside program as a coroutine: the signals of one QProcess feed two line splitters and
 * a silence timer, and the coroutine resumes once the process has finished or failed to start.
 * Silence and the stop token both only ask the child to terminate, so the wait still ends through
 * the process's own signals. After that the remaining output is flushed and the result built. The
 * shell quoting is separate and takes no part in starting the program.
 */
#include "platform/tasks/ChildProcess.h"

#include "platform/tasks/CancellableWait.h"
#include "platform/tasks/ChildProcessOutput.h"
#include "platform/tasks/DurationText.h"

#include <QProcess>
#include <QTimer>

#include <optional>

namespace {

void deliver(const QStringList& lines, const ChildProcess::LineHandler& onLine)
{
    // The handler is optional in run(), and calling an empty std::function would throw.
    if (!onLine)
        return;
    for (const QString& line : lines)
        onLine(line);
}

bool isPlainShellWord(const QString& part)
{
    if (part.isEmpty())
        return false;
    // Going through UCS-4 judges a character outside the BMP as one letter or symbol, not as two
    // surrogates.
    for (const char32_t character : part.toUcs4()) {
        switch (QChar::category(character)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            continue;
        default:
            // The range check comes before the cast to char, which keeps only the low byte:
            // U+222F, a symbol, would otherwise pass as "/" (0x2F).
            if (character < 0x80 && QByteArrayView("-_./=:%").contains(char(character)))
                continue;
            return false;
        }
    }
    return true;
}

QString quotedForShell(const QString& part)
{
    if (isPlainShellWord(part))
        return part;
    QString quoted = part;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'. An empty part becomes ''.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

ChildProcess::StartError::StartError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QCoro::Task<ChildProcess::Result> ChildProcess::run(QString program, QStringList arguments, LineHandler onLine,
                                                   std::stop_token token)
{
    co_return co_await run(std::move(program), std::move(arguments), std::move(onLine), std::move(token), Limits());
}

QCoro::Task<ChildProcess::Result> ChildProcess::run(QString program, QStringList arguments, LineHandler onLine,
                                                   std::stop_token token, Limits limits)
{
    ChildProcessOutput standardOutput(limits.output);
    ChildProcessOutput standardError(limits.output);
    std::optional<QString> startError;
    // Not bound to the token: a terminated child is still waited for.
    CancellableWait exited;

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());

    QObject* context = exited.context();
    // A child that has gone quiet for this long is stuck, not working.
    QTimer silence;
    silence.setSingleShot(true);
    bool stoppedForSilence = false;
    QObject::connect(&silence, &QTimer::timeout, context, [&] {
        stoppedForSilence = true;
        process.terminate();
    });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, context, [&] {
        // Both streams restart the same timer, so a child that writes only to standard error still
        // counts as active.
        silence.start(limits.silence);
        deliver(standardOutput.append(process.readAllStandardOutput()), onLine);
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, context, [&] {
        silence.start(limits.silence);
        deliver(standardError.append(process.readAllStandardError()), onLine);
    });
    // The coroutine resumes from the event loop some time after the exit; a timer left running
    // could fire in between and report a silence that did not end the child.
    QObject::connect(&process, &QProcess::finished, &silence, &QTimer::stop);
    QObject::connect(&process, &QProcess::finished, context, exited.completer());
    QObject::connect(&process, &QProcess::errorOccurred, context, [&](QProcess::ProcessError error) {
        // Only a failed start has no finished signal to follow it; after a crash, finished still
        // arrives and ends the wait.
        if (error != QProcess::FailedToStart)
            return;
        startError = process.errorString();
        exited.complete();
    });

    process.start();
    silence.start(limits.silence);
    // Runs at once when the token is already cancelled. From another thread
    // the request is queued to the process's thread and dropped if the
    // process is gone by then.
    std::stop_callback terminateOnStop(token, [&process] {
        QMetaObject::invokeMethod(&process, [&process] {
            if (process.state() != QProcess::NotRunning)
                process.terminate();
        });
    });

    co_await exited;
    if (startError)
        throw StartError(*startError);

    // What is still buffered goes in before finish(), which would otherwise cut a last line in
    // two.
    deliver(standardOutput.append(process.readAllStandardOutput()), onLine);
    deliver(standardOutput.finish(), onLine);
    deliver(standardError.append(process.readAllStandardError()), onLine);
    deliver(standardError.finish(), onLine);
    // Added after finish(), so the notice starts a line of its own; its "\n" makes append()
    // complete it at once.
    if (stoppedForSilence)
        deliver(standardError.append(QStringLiteral("The program printed nothing for %1 and was stopped.\n")
                                         .arg(DurationText::of(limits.silence))
                                         .toUtf8()),
                onLine);
    co_return Result{process.exitCode(), standardOutput.text(), standardError.text()};
}

QString ChildProcess::shellQuoted(const QString& program, const QStringList& arguments)
{
    QStringList parts{quotedForShell(program)};
    for (const QString& argument : arguments)
        parts.append(quotedForShell(argument));
    return parts.join(u' ');
}
