#pragma once

// Handing work back to the main (GUI) thread.
//
// Usage, from a worker thread or an engine callback:
//   postToMainThread([item = QPointer(item), fraction] {
//       if (item) item->setProgress(fraction);
//   });
//   postToMainThread(guard, [=] { ... });   // dropped once `guard` is gone
//
// Each call becomes one short task of the main thread's event loop; tasks
// posted from one thread run in the order they were posted. Nothing runs
// synchronously inside the call, not even when it is made on the main thread.

#include <QObject>

#include <functional>

/// True on the thread of the application object.
bool isMainThread();

/// Runs `task` on the main thread from its event loop. Safe to call from any
/// thread while the application object exists.
void postToMainThread(std::function<void()> task);

/// Runs `task` on the main thread unless `context` is destroyed first.
/// `context` must live on the main thread and exist when this is called.
void postToMainThread(QObject* context, std::function<void()> task);
