#include "support/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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
    // Layout requests post the repaints they cause: two rounds reach the screen.
    QApplication::processEvents();
    QApplication::processEvents();
    const QString path = screenshotFolder() + u'/' + name + QStringLiteral(".png");
    const QImage shown = widget.isVisible() ? screenImage(widget) : QImage();
    const QImage image = shown.isNull() ? widget.grab().toImage() : shown;
    return image.save(path) ? path : QString();
}

QImage screenImage(QWidget& widget)
{
    QWidget* window = widget.window();
    const QWindow* handle = window->windowHandle();
    QScreen* screen = window->screen();
    if (!handle || !handle->isExposed() || !screen)
        return {};
    const QRect area(widget.mapTo(window, QPoint()), widget.size());
    return screen->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height()).toImage();
}
