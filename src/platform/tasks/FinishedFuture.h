#pragma once

// Handing the result of work on a thread pool back to an object's thread.
//
//   whenFinished(this, QtConcurrent::run(pool, [copies] { return work(copies); }),
//                [this](const Result& result) { use(result); });
//
// `done` runs on `context`'s thread once the future has finished, once, and
// never after `context` is gone. It goes through a QFutureWatcher owned by the
// context: Qt 6.4's QFuture::then(context, …) can run a continuation twice
// when it is attached while its task is finishing, and the second run
// crashes, so no continuation of the project is attached that way.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

template<typename T, typename Done>
void whenFinished(QObject* context, QFuture<T> future, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(std::move(future));
}
