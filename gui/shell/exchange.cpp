#include "shell/exchange.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include <thread>

#include "serial/com_port.h"
#include "trace/assert_mine.h"

namespace k40::gui {
namespace {

bool running = false;
QString lastLineLost;

std::function<void()>& line_lost_handler() {
    static std::function<void()> handler;
    return handler;
}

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
    return (is_user_input(event->type()) && !inside_modal_box(watched)) ||
           QObject::eventFilter(watched, event);
}

bool exchange_running() {
    return running;
}

int32_t run_exchange(const std::function<int32_t()>& work) {
    if (running) {
        trace::assert_stop(__FILE__, __LINE__, 0);
    }
    running = true;
    InputHold hold;
    QEventLoop loop;
    int32_t result = 0;
    std::thread worker([&] {
        result = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    running = false;
    lastLineLost = QString::fromStdString(serial::line_lost_message(serial::sharedPort.load()));
    if (!lastLineLost.isEmpty()) {
        report_line_lost();
    }
    return result;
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
    if (line_lost_handler()) {
        line_lost_handler()();
    }
}

}  // namespace k40::gui
