#pragma once

#include <QUrl>

#include <functional>

class QFileDialog;
class QWidget;

/// The window-modal picker for one folder, opening where PickerFolder says.
namespace FolderPicker {

/// Opens the picker over `parent`'s window; `onPick` receives the chosen
/// folder. Closing the picker without a choice calls nothing. The picker
/// deletes itself when it closes.
QFileDialog* open(QWidget* parent, const QString& objectName, std::function<void(const QUrl&)> onPick);

} // namespace FolderPicker
