// k40ctl download: the Firmware Loader's run on the command line.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "download/download_thread.h"
#include "download/download_worker.h"
#include "download_progress.h"
#include "exit_codes.h"
#include "files/file_io.h"
#include "firmware_loader_job.h"

namespace k40::cli {
namespace {

// A lost line's reason came with the run's failure message: the status alone tells it here, so
// that the reason is printed once.
int exit_code_of_run(int32_t result, const DownloadProgress& progress) {
    if (result == 0) {
        return kExitOk;
    }
    if (!serial::com_line_lost(serial::sharedPort.load()).empty()) {
        return kExitLineLost;
    }
    if (interrupted) {
        return kExitCancelled;
    }
    return progress.fileNotLoaded() ? kExitFile : kExitPrinter;
}

// Names each file that cannot be read, with the reason, before the port is opened.
// @return true when every file can be read.
bool files_readable(const std::vector<std::string>& files) {
    bool readable = true;
    for (const std::string& file : files) {
        if (const std::string problem = k40::files::read_problem(file); !problem.empty()) {
            Context::complain(file + ": " + problem);
            readable = false;
        }
    }
    return readable;
}

int download_files(Context& context, const std::vector<std::string>& files) {
    if (!files_readable(files)) {
        return kExitFile;
    }
    const int opened = context.openPort();
    if (opened != kExitOk) {
        return opened;
    }
    // The check before the run keeps a file's load warning back; the run prints it with the
    // file's name when it reaches the file, so that it is printed once.
    DownloadProgress progress(stderr_is_terminal());
    const int32_t checked = download::confirm_download(
        progress, files, download::frameSize.load(),
        [&context](const std::string& question) { return context.confirm(question); });
    if (checked == download::kDownloadNoFiles) {
        return kExitUsage;
    }
    if (checked == download::kDownloadRefused) {
        return kExitFile;
    }
    if (checked == download::kDownloadDeclined) {
        return context.noTerminalToAsk() ? kExitUsage : kExitCancelled;
    }
    install_interrupt_handler();
    download::DownloadWorker worker;
    worker.start(progress, files);
    // Ctrl-C sets the cancel flag; the run stops at its next block.
    while (worker.running()) {
        if (interrupted) {
            worker.cancel();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int32_t result = worker.wait();
    context.say(std::to_string(progress.filesWritten()) + " of " + std::to_string(files.size()) +
                " files written; result " + std::to_string(result) + "\n");
    return exit_code_of_run(result, progress);
}

}  // namespace

void add_download_command(CLI::App& app, Context& context, CommandResult& result) {
    auto files = std::make_shared<std::vector<std::string>>();
    auto* cmd = app.add_subcommand(
        "download", "Write firmware, font and picture files into the printer's flash");
    cmd->add_option("FILE", *files, "The files, in order: .app, .fon/.font, .pic, .ap2");
    cmd->footer(
        "Asks before a frame size above 3500 and before a file that reaches the bootloader's\n"
        "flash section (-y answers Yes). A file whose flash range leaves its region is refused\n"
        "before anything is sent. A block the printer does not confirm has the file sent again\n"
        "from its start, at most 3 passes. Ctrl-C cancels at the next block. A failure stops\n"
        "the run: later files are not sent.\n"
        "Examples:\n"
        "  k40ctl -p /dev/ttyUSB0 download K40_1_1_28.app font.fon\n"
        "  k40ctl --simulate --frame-size 4096 -y download logos.ap2");
    cmd->callback([&context, &result, files] { result.code = download_files(context, *files); });
}

}  // namespace k40::cli
