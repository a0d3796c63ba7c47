#pragma once

#include <QUrl>

/// Shows a folder in the desktop's file manager.
namespace FolderReveal {

/// Asks the file manager, through its D-Bus interface
/// (org.freedesktop.FileManager1.ShowItems on the session bus, sent with
/// dbus-send), to show `folder` selected in its enclosing folder. When no
/// file manager answers, or dbus-send is missing, the folder itself is opened
/// with the desktop's handler for folders. Returns at once; the answer is
/// awaited on the main thread's event loop. The folder is passed as it is,
/// whether it exists or not.
void reveal(const QUrl& folder);

/// The program and arguments of the D-Bus call.
QString busProgram();
QStringList busArguments(const QUrl& folder);

} // namespace FolderReveal
