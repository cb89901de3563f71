/*
 * Asks the password database for the effective user's name and falls back to the environment,
 * where a set but empty variable is passed over.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os_user.h"

namespace k40::app {

std::string os_user_name() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r reports a buffer too small with ERANGE: try larger ones, up to a limit.
    int error = 0;
    // Doubling from 4096 reaches the limit of 1048576 after eight steps; that size is still tried
    // once.
    while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // An error of 0 with found null means that the user id has no entry.
    if (error == 0 && found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    for (const char* variable : {"LOGNAME", "USER"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "";
}

}  // namespace k40::app
