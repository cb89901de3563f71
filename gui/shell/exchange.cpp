/*
 * Runs blocking work on a worker thread while a local event loop keeps the window alive, and hands
 * back the result as if the call had blocked. The three run functions share wait_for_worker, which
 * refuses overlap, holds input off, joins the worker and then checks whether the line was lost.
 * That check renews the stored message after each run, so it describes the last run only.
 */
#include "shell/exchange.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <climits>
#include <thread>

#include "crypto/key_thread.h"
#include "serial/com_port.h"
#include "trace/assertion.h"

namespace k40::gui {
namespace {

// A plain bool is enough: the waiting thread sets and clears it, and the worker never touches it.
bool running = false;
QString lastLineLost;

std::function<void()>& line_lost_handler() {
    static std::function<void()> handler;
    return handler;
}
int progressBoxDelayMs = 400;

bool is_user_input(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

// A modal box that the exchange itself opens (a message of the core) takes input as usual, so that
// it can be answered while the rest of the window holds input off.
bool inside_modal_box(QObject* watched) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
        return false;
    }
    // Qt delivers input to the native window as well as to the widget, so both kinds of target
    // must be let through.
    if (const auto* window = qobject_cast<QWindow*>(watched)) {
        return window == modal->windowHandle();
    }
    const auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && widget->window() == modal;
}

}  // namespace

InputHold::InputHold() {
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

InputHold::~InputHold() {
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the event for good; it is not delivered later.
    return (is_user_input(event->type()) && !inside_modal_box(watched)) ||
           QObject::eventFilter(watched, event);
}

bool exchange_running() {
    return running;
}

namespace {

// The wait of run_exchange on a worker of type Thread (joined by join()).
template <class Thread>
int32_t wait_for_worker(const std::function<int32_t()>& work) {
    // The event loop below still runs timers, so a slot could call in again while a worker is
    // busy.
    if (running) {
        trace::assert_stop(__FILE__, __LINE__, 0);
    }
    running = true;
    InputHold hold;
    QEventLoop loop;
    int32_t result = 0;
    Thread worker([&] {
        result = work();
        // The quit is queued because the work may end before loop.exec() starts; a direct quit
        // would then be lost and the loop would never end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // This is cleared before the handler runs, so the handler may start an exchange itself, while
    // hold still keeps input off until the return.
    running = false;
    lastLineLost = QString::fromStdString(serial::line_lost_message(serial::sharedPort.load()));
    if (!lastLineLost.isEmpty()) {
        report_line_lost();
    }
    return result;
}

}  // namespace

int32_t run_exchange(const std::function<int32_t()>& work) {
    return wait_for_worker<std::thread>(work);
}

int32_t run_key_exchange(const std::function<int32_t()>& work) {
    return wait_for_worker<crypto::KeyThread>(work);
}

void set_progress_box_delay(int ms) {
    progressBoxDelayMs = ms;
}

int32_t run_with_progress(QWidget* parent, const QString& label,
                          const std::function<int32_t(const ProgressReport&)>& work) {
    std::atomic<int32_t> permille{0};
    std::atomic<bool> stop{false};
    QProgressDialog box(label, QStringLiteral("Stop"), 0, 1000, parent);
    box.setWindowModality(Qt::WindowModal);
    // Without these two settings the box would reset and hide on reaching 1000, although the work
    // may still be finishing.
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.setMinimumDuration(INT_MAX);  // shown by the timer below, not by its own guess
    box.setAccessibleName(label);
    QObject::connect(&box, &QProgressDialog::canceled, [&] {
        stop = true;
        box.setLabelText(QStringLiteral("Stopping..."));
    });
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, [&] { box.show(); });
    show.start(progressBoxDelayMs);
    QTimer update;
    // The worker only writes the atomic number, and this timer copies it to the box every 50 ms,
    // so no widget is touched off its thread. A report of 250 shows as 25 percent.
    QObject::connect(&update, &QTimer::timeout, [&] { box.setValue(permille.load()); });
    update.start(50);
    const ProgressReport report = [&](int32_t done) {
        permille = done;
        return !stop.load();
    };
    return wait_for_worker<std::thread>([&] { return work(report); });
}

QString exchange_line_lost() {
    return lastLineLost;
}

QString with_line_lost(const QString& text) {
    return lastLineLost.isEmpty() ? text : text + QLatin1Char('\n') + lastLineLost;
}

void set_line_lost_handler(std::function<void()> handler) {
    line_lost_handler() = std::move(handler);
}

void report_line_lost() {
    // Calling an empty std::function would throw, and the handler is empty before the window sets
    // it and after it is destroyed.
    if (line_lost_handler()) {
        line_lost_handler()();
    }
}

}  // namespace k40::gui
