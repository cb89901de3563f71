/*
 * Starts child programs with their standard streams connected to the test. RunningProgram gathers
 * output and errors in result_ through readSome(), which both the waits for a text and the final
 * wait() use, so text seen early is still in the final result. SimProcess exchanges lines through
 * stdio instead, and takes the first line it reads as the device. In both, pid_ goes to -1 once
 * the child has been waited for, so a number the system may reuse is not signalled later.
 */
#include "programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace k40::test {
namespace {

[[noreturn]] void exec_child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // execv does not search PATH, so the first argument must be a path. It returns only when it
    // fails.
    execv(args[0], args.data());
    _exit(127);
}

int exit_status(pid_t pid) {
    int status = 0;
    // A child ended by a signal gives -1, as does a failed wait.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A pseudo-terminal for a child's error stream: @p ends[0] the master (read by the test),
// @p ends[1] the terminal itself. @return false when none can be had.
bool open_terminal(int ends[2]) {
    // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal.
    ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The terminal side can be opened only after grantpt and unlockpt.
    if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) {
        return false;
    }
    ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY);
    return ends[1] >= 0;
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& folder) {
    // The temporary object lives until wait() has returned its copy of the result; its destructor
    // then finds no child left to kill.
    return RunningProgram(argv, input, folder).wait();
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::string& input,
                               const std::string& folder, bool errorOnTerminal, bool keepInput) {
    int in[2];
    int out[2];
    int err[2];
    if (pipe(in) != 0 || pipe(out) != 0 ||
        !(errorOnTerminal ? open_terminal(err) : pipe(err) == 0)) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // The streams now have their standard numbers. A copy of in[1] left open in the child
        // would keep it from ever seeing the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        exec_child(argv);
    }
    close(in[0]);
    // While the test held a writing end itself, reading would not report the end of the stream
    // after the child is gone.
    close(out[1]);
    close(err[1]);
    if (!input.empty()) {
        [[maybe_unused]] const ssize_t n = write(in[1], input.data(), input.size());
    }
    if (keepInput) {
        in_ = in[1];
        fcntl(in_, F_SETFD, FD_CLOEXEC);  // no other program holds it open
    } else {
        close(in[1]);  // the program sees the end of its input
    }
    out_ = out[0];
    err_ = err[0];
}

RunningProgram::~RunningProgram() {
    closeInput();
    if (pid_ > 0) {
        // The kill comes before wait(), which would otherwise last as long as the program does.
        kill(pid_, SIGKILL);
        wait();
    }
}

void RunningProgram::signal(int signal_number) {
    if (pid_ > 0) {
        kill(pid_, signal_number);
    }
}

// Reads what has come on either stream within @p wait_ms. @return false when both have ended.
bool RunningProgram::readSome(int wait_ms) {
    // A stream that has ended has the descriptor -1, which poll skips, leaving revents at 0.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&result_.out, &result_.err};
    if (out_ < 0 && err_ < 0) {
        return false;
    }
    // A timeout only means that nothing came, so the streams still count as open.
    if (poll(fds, 2, wait_ms) <= 0) {
        return true;
    }
    for (int i = 0; i < 2; ++i) {
        // Any event leads to a read, not just POLLIN, because a closed other end may show up as a
        // hang-up alone.
        if (fds[i].fd < 0 || fds[i].revents == 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
        // Zero is the end of a pipe. On Linux a terminal whose other side has closed gives an
        // error instead, so a negative count ends the stream too.
        if (n > 0) {
            sinks[i]->append(chunk, static_cast<size_t>(n));
        } else {
            close(fds[i].fd);
            (i == 0 ? out_ : err_) = -1;
        }
    }
    return true;
}

// Reads until @p text is in @p seen (one of the streams collected) or @p wait_ms have passed.
bool RunningProgram::waitFor(const std::string& text, const std::string& seen, int wait_ms) {
    for (int waited = 0; waited < wait_ms; waited += 50) {
        if (seen.find(text) != std::string::npos) {
            return true;
        }
        if (!readSome(50)) {
            break;
        }
    }
    // Looks once more for text that came with the last read. With a wait_ms of 0 only what was
    // collected earlier is searched.
    return seen.find(text) != std::string::npos;
}

bool RunningProgram::waitForError(const std::string& text, int wait_ms) {
    // The stream is passed by reference, so waitFor sees the text that readSome appends.
    return waitFor(text, result_.err, wait_ms);
}

bool RunningProgram::waitForOutput(const std::string& text, int wait_ms) {
    return waitFor(text, result_.out, wait_ms);
}

void RunningProgram::closeInput() {
    if (in_ >= 0) {
        close(in_);
        // Makes a second call do nothing, where closing the old number again could hit a
        // descriptor opened since.
        in_ = -1;
    }
}

ProgramResult RunningProgram::wait() {
    // Output is drained before the child is waited for, since a child blocked on a full pipe would
    // never exit. A program that reads to the end of a kept input needs closeInput() first. A
    // second call returns the same result.
    while (readSome(1000)) {
    }
    if (pid_ > 0) {
        result_.status = exit_status(pid_);
        pid_ = -1;
    }
    return result_;
}

SimProcess::SimProcess(const std::vector<std::string>& extra_args) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        // Left open here, the writing end would hide the end of input from the child when the test
        // closes its own.
        close(to_child[1]);
        close(from_child[0]);
        std::vector<std::string> argv = {K40_SIM_PROGRAM};
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        exec_child(argv);
    }
    close(to_child[0]);
    close(from_child[1]);
    // From here on the FILE owns the descriptor, and fclose in the destructor closes both.
    commands_ = fdopen(to_child[1], "w");
    output_ = fdopen(from_child[0], "r");
    char line[256] = {};
    // Blocks until the program has printed its first line, so once the constructor returns the
    // device can be used. If the program ends without a line, device_ stays as it was.
    if (std::fgets(line, sizeof line, output_) != nullptr) {
        device_ = line;
        if (!device_.empty() && device_.back() == '\n') {
            device_.pop_back();
        }
    }
}

SimProcess::~SimProcess() {
    stop();
    if (commands_ != nullptr) {
        std::fclose(commands_);
    }
    if (output_ != nullptr) {
        std::fclose(output_);
    }
}

void SimProcess::command(const std::string& line) {
    std::fputs((line + "\n").c_str(), commands_);
    // stdio buffers writes to a pipe, so without the flush the program would not get the command
    // yet.
    std::fflush(commands_);
}

int SimProcess::stop() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    // Gives the exit code when the program handles SIGTERM and exits by itself, and -1 when the
    // signal ends it.
    const int status = exit_status(pid_);
    pid_ = -1;
    return status;
}

}  // namespace k40::test
