#include "shell/sim_control.h"

#include <QSocketNotifier>

#include <cstdio>

#include "printer_sim.h"

namespace k40::gui {

SimControl::SimControl(sim::PrinterSim& sim, int fd, std::string flashPath, QObject* parent)
    : QObject(parent),
      sim_(sim),
      fd_(fd),
      flashPath_(std::move(flashPath)),
      notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &SimControl::onReadable);
}

// The end of the input, or a terminal that belongs to the foreground (the window was started in
// the background: reads fail with EIO), ends the reading; the window goes on.
void SimControl::onReadable() {
    char chunk[512];
    const int n = sim::read_command_input(fd_, chunk, sizeof chunk);
    if (n == sim::kCommandInputNotYet) {
        return;
    }
    if (n <= 0) {
        notifier_->setEnabled(false);
        if (n == sim::kCommandInputUnusable) {
            std::fputs(
                "k40-device-manager: no simulator commands from the standard input (the "
                "window runs in the background)\n",
                stderr);
        }
        return;
    }
    for (const std::string& line : lines_.add(chunk, static_cast<size_t>(n))) {
        if (!sim::run_sim_command(sim_, line, flashPath_)) {
            emit quitRequested();
        }
    }
}

}  // namespace k40::gui
