// Calls from worker threads that must complete on the user-interface thread before the worker
// goes on (the download's view, the core's message sink).
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>

namespace k40::gui {

/// Runs @p work on the thread of @p context and returns when it has run: at once when called on
/// that thread, else through a blocking queued call.
inline void call_on_ui_thread(QObject* context, const std::function<void()>& work) {
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

}  // namespace k40::gui
