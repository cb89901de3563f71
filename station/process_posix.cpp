// Worker processes on POSIX: posix_spawn with three pipes, poll over every open pipe and a wake
// pipe; a process is reported Ended once both its output pipes closed and it has been reaped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "unique_fd.h"
#include "worker_process.h"

extern char** environ;

namespace k40::station {

namespace {

// How far below its supervisor a worker runs (the nice value added).
constexpr int kWorkerNiceness = 5;

struct Child {
    pid_t pid = -1;
    UniqueFd in, out, err;  // the parent's ends of the child's pipes
    bool ended = false;
};

struct Pipe {
    UniqueFd read, write;
};

int exit_status(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Pipes are made close-on-exec so that no worker inherits another worker's pipe ends (which
// would keep that worker's output open after it ended); dup2 in the child clears the flag.
// @return false with the reason in errno.
bool make_pipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return true;
}

// The child's signals as a fresh program's (SIGPIPE, SIGINT, SIGTERM at their defaults, none
// blocked) and a process group of its own.
void set_attributes(posix_spawnattr_t& attributes) {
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
}

// Starts @p program with the pipes' child ends on its standard streams. @return posix_spawn's
// result (0 or an errno value).
int spawn(const std::string& program, const std::vector<std::string>& arguments, const Pipe& in,
          const Pipe& out, const Pipe& err, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    set_attributes(attributes);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (spawned == 0) {
        // Workers run below their supervisor and the window, which must answer at once however
        // many start together; a worker mostly waits for its printer's line.
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0) {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), own + kWorkerNiceness);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

}  // namespace

struct ProcessGroup::Impl {
    std::vector<Child> children;
    Pipe wake;

    // Reads what one pipe holds now; closes it at its end.
    void drain(size_t index, UniqueFd& fd, ProcessOutput::Kind kind,
               std::vector<ProcessOutput>& out) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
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
            fd.reset();
            return;
        }
    }

    // A child whose pipes both closed is reaped when it has exited.
    void reap(size_t index, bool block, std::vector<ProcessOutput>& out) {
        Child& child = children[index];
        if (child.ended || child.out || child.err) {
            return;
        }
        int status = 0;
        const pid_t done = ::waitpid(child.pid, &status, block ? 0 : WNOHANG);
        if (done == child.pid || (done < 0 && errno == ECHILD)) {
            child.ended = true;
            child.in.reset();
            out.push_back({index, ProcessOutput::Kind::Ended, {}, exit_status(status)});
        }
    }
};

ProcessGroup::ProcessGroup() : impl_(std::make_unique<Impl>()) {
    if (make_pipe(impl_->wake)) {
        ::fcntl(impl_->wake.read.get(), F_SETFL, O_NONBLOCK);
        ::fcntl(impl_->wake.write.get(), F_SETFL, O_NONBLOCK);
    }
    // A worker that ended before it read its input must not end this process with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
}

// The pipes are closed by their owners after this.
ProcessGroup::~ProcessGroup() {
    for (const Child& child : impl_->children) {
        if (!child.ended) {
            ::kill(child.pid, SIGKILL);
            int status = 0;
            ::waitpid(child.pid, &status, 0);
        }
    }
}

int ProcessGroup::start(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& error) {
    Pipe in, out, err;
    if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err)) {
        error = std::strerror(errno);
        return -1;
    }
    pid_t pid = -1;
    const int spawned = spawn(program, arguments, in, out, err, pid);
    // The child's ends are the child's alone now.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (spawned != 0) {
        error = program + ": " + std::strerror(spawned);
        return -1;
    }
    ::fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err.read.get(), F_SETFL, O_NONBLOCK);
    impl_->children.push_back(
        {pid, std::move(in.write), std::move(out.read), std::move(err.read), false});
    return static_cast<int>(impl_->children.size() - 1);
}

bool ProcessGroup::write(size_t process, std::string_view text) {
    Child& child = impl_->children.at(process);
    size_t written = 0;
    while (child.in && written < text.size()) {
        const ssize_t n = ::write(child.in.get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            child.in.reset();
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return static_cast<bool>(child.in);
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
        if (child.out) {
            fds.push_back({child.out.get(), POLLIN, 0});
            owners.emplace_back(i, false);
        }
        if (child.err) {
            fds.push_back({child.err.get(), POLLIN, 0});
            owners.emplace_back(i, true);
        }
        closedUnreaped = closedUnreaped || (!child.ended && !child.out && !child.err);
    }
    if (impl_->wake.read) {
        fds.push_back({impl_->wake.read.get(), POLLIN, 0});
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
        if (impl_->wake.read && fds.back().revents != 0) {
            char buffer[64];
            while (::read(impl_->wake.read.get(), buffer, sizeof buffer) > 0) {
            }
        }
    }
    for (size_t i = 0; i < impl_->children.size(); ++i) {
        impl_->reap(i, false, result);
    }
    return result;
}

void ProcessGroup::wake() {
    if (impl_->wake.write) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(impl_->wake.write.get(), &byte, 1);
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

void end_with_supervisor() {
    // An event line written after the supervisor has gone fails; it must not end the worker
    // before it has stopped the printer's exchange cleanly.
    ::signal(SIGPIPE, SIG_IGN);
#ifdef __linux__
    // A supervisor that ended before this call is seen by the end of the standard input.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

}  // namespace k40::station
