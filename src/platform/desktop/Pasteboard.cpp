/*
 * Writes and reads plain text on the clipboard; both functions need a running QGuiApplication.
 */
#include "platform/desktop/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Pasteboard {

void setPlainString(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(text);
    // The clipboard takes ownership of the data, so nothing deletes it here.
    clipboard->setMimeData(data);
}

QString plainString()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() ? data->text() : QString();
}

} // namespace Pasteboard
