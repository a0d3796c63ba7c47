/*
 * Both posting functions end in one queued call on a context object, which is the application
 * object when the caller names none.
 */
#include "platform/tasks/MainThread.h"

#include <QCoreApplication>
#include <QThread>

bool isMainThread()
{
    const auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void postToMainThread(std::function<void()> task)
{
    postToMainThread(QCoreApplication::instance(), std::move(task));
}

void postToMainThread(QObject* context, std::function<void()> task)
{
    Q_ASSERT(context);
    // A queued call runs on its receiver's thread, so a context living elsewhere would take the
    // task there.
    Q_ASSERT(!QCoreApplication::instance() || context->thread() == QCoreApplication::instance()->thread());
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}
