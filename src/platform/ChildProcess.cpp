/*
 * Runs a child process as a coroutine and hands its output on line by line while it runs. The
 * process's signals feed two separate line splitters, one per stream, and complete the wait that
 * the coroutine is suspended on. After that the leftovers of both streams are delivered and the
 * collected text is returned with the exit code. A separate helper renders a command line as shell
 * text.
 */
#include "platform/ChildProcess.h"

#include "platform/CancellableWait.h"
#include "platform/ChildProcessOutput.h"

#include <QProcess>

#include <optional>

namespace {

void deliver(const QStringList& lines, const ChildProcess::LineHandler& onLine)
{
    if (!onLine)
        return;
    for (const QString& line : lines)
        onLine(line);
}

bool isPlainShellWord(const QString& part)
{
    if (part.isEmpty())
        return false;
    // Walks code points rather than UTF-16 units, so a letter outside the basic plane is
    // classified as one character.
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
            // The range check must come before the cast: U+2025 cut to one byte would be 0x25, a
            // percent sign.
            if (character < 0x80 && QByteArrayView("-_./=:%").contains(char(character)))
                continue;
            return false;
        }
    }
    return true;
}

QString quotedForShell(const QString& part)
{
    // An empty argument is not a plain word and becomes '', as it would otherwise vanish from the
    // command line.
    if (isPlainShellWord(part))
        return part;
    QString quoted = part;
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting reopened: it's becomes 'it'\''s'.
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
    ChildProcessOutput standardOutput;
    ChildProcessOutput standardError;
    std::optional<QString> startError;
    // Not bound to the token: a terminated child is still waited for.
    CancellableWait exited;

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A child that reads its input sees the end of it at once instead of waiting for a terminal.
    process.setStandardInputFile(QProcess::nullDevice());

    QObject* context = exited.context();
    QObject::connect(&process, &QProcess::readyReadStandardOutput, context, [&] {
        deliver(standardOutput.append(process.readAllStandardOutput()), onLine);
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, context, [&] {
        deliver(standardError.append(process.readAllStandardError()), onLine);
    });
    QObject::connect(&process, &QProcess::finished, context, exited.completer());
    QObject::connect(&process, &QProcess::errorOccurred, context, [&](QProcess::ProcessError error) {
        // Only a failed start is not followed by finished, so only this error has to complete the
        // wait; after a crash, finished still arrives.
        if (error != QProcess::FailedToStart)
            return;
        startError = process.errorString();
        exited.complete();
    });

    process.start();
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

    // Bytes may still sit in the process's buffers when it ends; they must be appended before
    // finish() turns the unterminated rest into a last line.
    deliver(standardOutput.append(process.readAllStandardOutput()), onLine);
    deliver(standardOutput.finish(), onLine);
    deliver(standardError.append(process.readAllStandardError()), onLine);
    deliver(standardError.finish(), onLine);
    co_return Result{process.exitCode(), standardOutput.text(), standardError.text()};
}

QString ChildProcess::shellQuoted(const QString& program, const QStringList& arguments)
{
    QStringList parts{quotedForShell(program)};
    for (const QString& argument : arguments)
        parts.append(quotedForShell(argument));
    return parts.join(u' ');
}
