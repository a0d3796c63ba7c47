/*
 * Asks for one local media file in a dialog that does not block the caller, and reports back
 * through callbacks. The file patterns come from Qt's MIME database, and PickerFolder is told of
 * each valid pick.
 */
#include "views/adding/MediaFilePicker.h"

#include "views/widgets/PickerFolder.h"

#include <QMimeDatabase>
#include <QSet>

QString MediaFilePicker::nameFilter()
{
    QStringList patterns;
    QSet<QString> seen;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        const QString name = type.name();
        if (!name.startsWith(QStringLiteral("audio/")) && !name.startsWith(QStringLiteral("video/")))
            continue;
        for (const QString& pattern : type.globPatterns()) {
            // MIME types can share a pattern; the set keeps it from being listed twice.
            if (!seen.contains(pattern)) {
                seen.insert(pattern);
                patterns.append(pattern);
            }
        }
    }
    patterns.sort();
    return QStringLiteral("Audio and video files (%1)").arg(patterns.join(u' '));
}

QFileDialog* MediaFilePicker::open(QWidget* parent, std::function<void(const QUrl&)> chosen,
                                   std::function<void()> closed)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("mediaFilePicker"));
    // The dialog deletes itself once closed, so the pointer that open() returns must not be used
    // after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(nameFilter());
    dialog->setDirectory(PickerFolder::start());
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] {
        // With nothing selected, value(0) gives an empty, invalid URL, and chosen is not called.
        const QUrl url = dialog->selectedUrls().value(0);
        if (url.isValid()) {
            PickerFolder::remember(url);
            chosen(url);
        }
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [closed] {
        if (closed)
            closed();
    });
    dialog->open();
    return dialog;
}
