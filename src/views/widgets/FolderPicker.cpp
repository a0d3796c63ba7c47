/*
 * Shows a directory dialog without blocking and hands a valid choice to the callback, sharing its
 * starting folder with other picks through PickerFolder.
 */
#include "views/widgets/FolderPicker.h"

#include "views/widgets/PickerFolder.h"

#include <QFileDialog>

namespace FolderPicker {

QFileDialog* open(QWidget* parent, const QString& objectName, std::function<void(const QUrl&)> onPick)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(PickerFolder::start());
    // With the parent as context, the callback is dropped once the parent is destroyed.
    QObject::connect(dialog, &QDialog::accepted, parent, [dialog, onPick = std::move(onPick)] {
        // An empty selection gives an empty URL, which fails the validity check.
        const QUrl url = dialog->selectedUrls().value(0);
        if (url.isValid()) {
            PickerFolder::remember(url);
            onPick(url);
        }
    });
    dialog->open();
    return dialog;
}

} // namespace FolderPicker
