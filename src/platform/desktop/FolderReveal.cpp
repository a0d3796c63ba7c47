#include "platform/desktop/FolderReveal.h"

#include "platform/tasks/ChildProcess.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>

namespace FolderReveal {

QString busProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
}

QStringList busArguments(const QUrl& folder)
{
    // The URI is one argument of a fixed list: no shell reads it, and
    // dbus-send's "array:string:" takes commas as separators, which the
    // encoded form never contains.
    QString uri = QString::fromLatin1(folder.toEncoded(QUrl::FullyEncoded));
    uri.replace(u',', QStringLiteral("%2C"));
    return {QStringLiteral("--session"),
            QStringLiteral("--print-reply"),
            QStringLiteral("--reply-timeout=5000"),
            QStringLiteral("--dest=org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
            QStringLiteral("array:string:") + uri,
            QStringLiteral("string:")};
}

namespace {

// Without a session bus dbus-send would try to launch one; open the folder instead.
bool hasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

QCoro::Task<> revealThroughBus(QUrl folder)
{
    bool shown = false;
    const QString program = busProgram();
    if (!program.isEmpty() && hasSessionBus()) {
        try {
            const ChildProcess::Result result = co_await ChildProcess::run(program, busArguments(folder));
            shown = result.status == 0;
        } catch (const ChildProcess::StartError&) {
        }
    }
    if (!shown)
        QDesktopServices::openUrl(folder);
}

} // namespace

void reveal(const QUrl& folder)
{
    revealThroughBus(folder);
}

} // namespace FolderReveal
