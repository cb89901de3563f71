/*
 * Covers the differences between Windows and POSIX in environment variables and process numbers,
 * and makes new temporary folders. The functions keep no state here, but a changed variable is
 * seen by the whole process.
 */
#include "environment.h"

#ifdef _WIN32
#include <windows.h>
// clang-format off
#include <tlhelp32.h>
// clang-format on
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <random>

namespace k40::test {

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    // The 1 lets a value that is already there be replaced.
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");  // an empty value removes the variable
#else
    unsetenv(name.c_str());
#endif
}

#ifdef _WIN32
long ended_process_id() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    char command[] = "cmd.exe /c exit 0";
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        return 0;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(process.dwProcessId);
}

long running_process_id() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32 entry{};
    // Process32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    long found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && found == 0;
         more = Process32Next(snapshot, &entry)) {
        // Skips process 0 and the test itself. The first other entry ends the loop, and found
        // stays 0 when there is none.
        if (entry.th32ProcessID != 0 && entry.th32ProcessID != GetCurrentProcessId()) {
            found = static_cast<long>(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return found;
}
#else
long ended_process_id() {
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the exit handlers and does not flush stdio buffers copied from the parent,
        // whose text would otherwise appear twice.
        _exit(0);
    }
    // Until it is waited for, an ended child stays in the process table and its number still looks
    // alive.
    waitpid(child, nullptr, 0);
    return static_cast<long>(child);
}

long running_process_id() {
    return static_cast<long>(getppid());
}
#endif

std::string make_temp_folder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    // For a folder that already exists create_directory returns false without an error, so a taken
    // name leads to another try. A real error, also one from looking up the temporary folder, ends
    // the loop.
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
        const std::filesystem::path folder =
            temp / (prefix + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(folder, error)) {
            return folder.string();
        }
    }
    return "";
}

}  // namespace k40::test
