#include "support/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

QString screenshotFolder()
{
    const QString folder = QStringLiteral(SKIMWELL_TEST_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

QString saveScreenshot(QWidget& widget, const QString& name)
{
    widget.ensurePolished();
    if (QLayout* layout = widget.layout())
        layout->activate();
    QApplication::processEvents();
    const QString path = screenshotFolder() + u'/' + name + QStringLiteral(".png");
    return widget.grab().save(path) ? path : QString();
}
