/*
 * Keeps one folder path in a function-local static, checked again at each start because the folder
 * may have gone since.
 */
#include "views/widgets/PickerFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

namespace PickerFolder {

QString start()
{
    const QString last = lastFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void remember(const QUrl& picked)
{
    // The last name is dropped: picking /a/b stores /a. A URL that is not local changes nothing.
    if (picked.isLocalFile())
        lastFolder() = QFileInfo(picked.toLocalFile()).absolutePath();
}

} // namespace PickerFolder
