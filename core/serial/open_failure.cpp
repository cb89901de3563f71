#include "serial/open_failure.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "serial/com_port.h"

namespace k40::serial {
namespace {

thread_local std::string lastOpenError;

std::string user_name(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string group_name(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

std::string process_name(int32_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The process holding a flock lock on the node @p node, from /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 1234 00:1b:3 0 EOF": major and minor in hexadecimal).
int32_t flock_holder(const struct stat& node) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        char type[16] = {};
        int pid = 0;
        unsigned major_number = 0;
        unsigned minor_number = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %d %x:%x:%lu", type, &pid, &major_number,
                        &minor_number, &inode) == 5 &&
            std::strcmp(type, "FLOCK") == 0 && major_number == major(node.st_dev) &&
            minor_number == minor(node.st_dev) && inode == node.st_ino && pid > 0) {
            return pid;
        }
    }
    return 0;
}

// Whether process @p pid has a descriptor of the character device @p device.
bool has_device_open(const std::string& pid, dev_t device) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (fds == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* fd = readdir(fds)) {
        struct stat target {};
        if (fd->d_name[0] != '.' && stat((folder + "/" + fd->d_name).c_str(), &target) == 0 &&
            S_ISCHR(target.st_mode) && target.st_rdev == device) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

// A process with a descriptor of @p device, another one preferred to this one.
int32_t descriptor_holder(dev_t device) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    const int32_t self = getpid();
    int32_t holder = 0;
    while (const dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            !has_device_open(pid, device)) {
            continue;
        }
        holder = std::stoi(pid);
        if (holder != self) {
            break;
        }
    }
    closedir(proc);
    return holder;
}

std::string problem_text(const OpenFailureFacts& f) {
    switch (f.problem) {
        case OpenProblem::NoDevice:
            return "no such device; check the name and that the adapter is plugged in";
        case OpenProblem::PermissionDenied:
            if (f.group.empty()) {
                return "permission denied";
            }
            if (f.groupMayUse) {
                return "permission denied; join the group '" + f.group +
                       "' that owns it (sudo usermod -aG " + f.group + " " + f.user +
                       "), then log in again";
            }
            return "permission denied; only its owner '" + f.owner + "' may open it";
        case OpenProblem::Busy:
            if (f.heldHere) {
                return "busy; this program already has it open";
            }
            if (f.holderPid > 0) {
                return "busy; process " + std::to_string(f.holderPid) + " (" + f.holderName +
                       ") has it open";
            }
            return "busy; another program has it open";
        case OpenProblem::NotSerial:
            return "not a serial device";
        case OpenProblem::LineRefused:
            return "the device refused the line settings (" + std::to_string(f.baud) + " baud)";
        case OpenProblem::Other:
            break;
    }
    return std::strerror(f.systemError);
}

}  // namespace

std::string open_failure_text(const OpenFailureFacts& facts) {
    std::string text = facts.path + ": " + problem_text(facts);
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';  // one line, whatever a name holds
        }
    }
    return text;
}

DeviceHolder find_device_holder(const std::string& path) {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0) {
        return {};
    }
    DeviceHolder holder;
    holder.pid = flock_holder(node);
    if (holder.pid == 0 && S_ISCHR(node.st_mode)) {
        holder.pid = descriptor_holder(node.st_rdev);
    }
    if (holder.pid != 0) {
        holder.name = process_name(holder.pid);
    }
    return holder;
}

OpenFailureFacts gather_open_failure(const std::string& path, OpenProblem problem, int system_error,
                                     int32_t baud) {
    OpenFailureFacts facts;
    facts.path = path;
    facts.problem = problem;
    facts.systemError = system_error;
    facts.baud = baud;
    struct stat node {};
    if (problem == OpenProblem::PermissionDenied && stat(path.c_str(), &node) == 0) {
        facts.group = group_name(node.st_gid);
        facts.owner = user_name(node.st_uid);
        facts.groupMayUse = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        facts.user = user_name(geteuid());
    }
    if (problem == OpenProblem::Busy) {
        const DeviceHolder holder = find_device_holder(path);
        facts.holderPid = holder.pid;
        facts.holderName = holder.name;
        facts.heldHere = holder.pid == getpid();
    }
    return facts;
}

void set_last_open_error(std::string reason) {
    lastOpenError = std::move(reason);
}

std::string com_last_open_error() {
    return lastOpenError;
}

}  // namespace k40::serial
