#pragma once

#include <QString>
#include <QUrl>

/// Where the file and folder pickers open: the folder of the last pick,
/// while it still exists, otherwise the home folder (never the process's
/// working folder). Kept for the run; main thread.
namespace PickerFolder {

/// The folder a picker opens in.
QString start();
/// Notes a pick: the next picker opens in the folder that holds `picked`.
void remember(const QUrl& picked);

} // namespace PickerFolder
