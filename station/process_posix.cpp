// Worker processes on POSIX: posix_spawn with three pipes, poll over every open pipe and a wake
// pipe; a process is reported Ended once both its output pipes closed and it has been reaped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "worker_process.h"

extern char** environ;

namespace k40::station {

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    bool ended = false;
};

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int exit_status(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Pipes are made close-on-exec so that no worker inherits another worker's pipe ends (which
// would keep that worker's output open after it ended); dup2 in the child clears the flag.
bool make_pipe(int fds[2]) {
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

}  // namespace

struct ProcessGroup::Impl {
    std::vector<Child> children;
    int wakeRead = -1, wakeWrite = -1;

    // Reads what one pipe holds now; closes it at its end.
    void drain(size_t index, int& fd, ProcessOutput::Kind kind, std::vector<ProcessOutput>& out) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                out.push_back({index, kind, std::string(buffer, static_cast<size_t>(n)), 0});
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            close_fd(fd);
            return;
        }
    }

    // A child whose pipes both closed is reaped when it has exited.
    void reap(size_t index, bool block, std::vector<ProcessOutput>& out) {
        Child& child = children[index];
        if (child.ended || child.out >= 0 || child.err >= 0) {
            return;
        }
        int status = 0;
        const pid_t done = ::waitpid(child.pid, &status, block ? 0 : WNOHANG);
        if (done == child.pid || (done < 0 && errno == ECHILD)) {
            child.ended = true;
            close_fd(child.in);
            out.push_back({index, ProcessOutput::Kind::Ended, {}, exit_status(status)});
        }
    }
};

ProcessGroup::ProcessGroup() : impl_(std::make_unique<Impl>()) {
    int fds[2];
    if (make_pipe(fds)) {
        impl_->wakeRead = fds[0];
        impl_->wakeWrite = fds[1];
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }
    // A worker that ended before it read its input must not end this process with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
}

ProcessGroup::~ProcessGroup() {
    for (size_t i = 0; i < impl_->children.size(); ++i) {
        Child& child = impl_->children[i];
        if (!child.ended) {
            ::kill(child.pid, SIGKILL);
            int status = 0;
            ::waitpid(child.pid, &status, 0);
        }
        close_fd(child.in);
        close_fd(child.out);
        close_fd(child.err);
    }
    close_fd(impl_->wakeRead);
    close_fd(impl_->wakeWrite);
}

int ProcessGroup::start(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& error) {
    int in[2], out[2], err[2];
    if (!make_pipe(in)) {
        error = std::strerror(errno);
        return -1;
    }
    if (!make_pipe(out)) {
        error = std::strerror(errno);
        ::close(in[0]), ::close(in[1]);
        return -1;
    }
    if (!make_pipe(err)) {
        error = std::strerror(errno);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    if (spawned != 0) {
        error = program + ": " + std::strerror(spawned);
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        return -1;
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    impl_->children.push_back({pid, in[1], out[0], err[0], false});
    return static_cast<int>(impl_->children.size() - 1);
}

bool ProcessGroup::write(size_t process, const std::string& text) {
    Child& child = impl_->children.at(process);
    size_t written = 0;
    while (child.in >= 0 && written < text.size()) {
        const ssize_t n = ::write(child.in, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close_fd(child.in);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return child.in >= 0;
}

void ProcessGroup::kill(size_t process) {
    Child& child = impl_->children.at(process);
    if (!child.ended) {
        ::kill(child.pid, SIGKILL);
    }
}

std::vector<ProcessOutput> ProcessGroup::wait(int timeout_ms) {
    std::vector<ProcessOutput> result;
    std::vector<pollfd> fds;
    std::vector<std::pair<size_t, bool>> owners;  // child index, error stream
    bool closedUnreaped = false;
    for (size_t i = 0; i < impl_->children.size(); ++i) {
        const Child& child = impl_->children[i];
        if (child.out >= 0) {
            fds.push_back({child.out, POLLIN, 0});
            owners.emplace_back(i, false);
        }
        if (child.err >= 0) {
            fds.push_back({child.err, POLLIN, 0});
            owners.emplace_back(i, true);
        }
        closedUnreaped = closedUnreaped || (!child.ended && child.out < 0 && child.err < 0);
    }
    if (impl_->wakeRead >= 0) {
        fds.push_back({impl_->wakeRead, POLLIN, 0});
    }
    // A child that closed its pipes but has not exited yet is looked at again soon.
    const int timeout = closedUnreaped && timeout_ms > 20 ? 20 : timeout_ms;
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready > 0) {
        for (size_t k = 0; k < owners.size(); ++k) {
            if (fds[k].revents == 0) {
                continue;
            }
            Child& child = impl_->children[owners[k].first];
            if (owners[k].second) {
                impl_->drain(owners[k].first, child.err, ProcessOutput::Kind::Err, result);
            } else {
                impl_->drain(owners[k].first, child.out, ProcessOutput::Kind::Out, result);
            }
        }
        if (impl_->wakeRead >= 0 && fds.back().revents != 0) {
            char buffer[64];
            while (::read(impl_->wakeRead, buffer, sizeof buffer) > 0) {
            }
        }
    }
    for (size_t i = 0; i < impl_->children.size(); ++i) {
        impl_->reap(i, false, result);
    }
    return result;
}

void ProcessGroup::wake() {
    if (impl_->wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(impl_->wakeWrite, &byte, 1);
    }
}

size_t ProcessGroup::running() const {
    size_t count = 0;
    for (const Child& child : impl_->children) {
        count += child.ended ? 0 : 1;
    }
    return count;
}

std::string default_worker_program() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "k40ctl";
    }
    return (self.parent_path() / "k40ctl").string();
}

}  // namespace k40::station
