/*
 * Picks the folder for the key injection log and keeps a chosen one in the settings store.
 * choose_log_folder returns the first choice that is not empty without testing it, so a stored
 * folder that has since gone is still returned. Write access is tested only in default_log_choice,
 * to decide between "../Log" and the user's data folder. store_log_folder writes the text that
 * choose_log_folder later reads, and checks beforehand that the folder exists.
 */
#include "log_folder.h"

#include <filesystem>

#include "files/file_io.h"
#include "keys/injection_log.h"
#include "log_folder_system.h"

namespace k40::app {
namespace {

// Whether the log may be written in @p folder: a folder this user can write in, or a missing one
// whose parent this user can write in.
bool log_folder_writable(const std::string& folder) {
    // With the error code given, status does not throw; a failure shows in the returned status.
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (std::filesystem::exists(status)) {
        return std::filesystem::is_directory(status) && can_write_in(folder);
    }
    return can_write_in(files::folder_of(files::absolute_path(folder)));
}

}  // namespace

LogFolderChoice choose_log_folder(const std::string& given, const SettingsStore& store) {
    if (!given.empty()) {
        return {given, LogFolderSource::Given};
    }
    if (const std::string variable = files::environment_value(kLogFolderVariable);
        !variable.empty()) {
        return {variable, LogFolderSource::Environment};
    }
    if (std::string stored; store.readString(kLogFolderValue, stored) && !stored.empty()) {
        return {stored, LogFolderSource::Stored};
    }
    return default_log_choice();
}

LogFolderChoice default_log_choice() {
    const std::string portable = keys::default_log_folder();
    if (log_folder_writable(portable)) {
        return {portable, LogFolderSource::Default};
    }
    const std::string user = user_log_folder();
    // There is no other place to offer: the first choice is returned although it did not pass the
    // test.
    if (user.empty()) {
        return {portable, LogFolderSource::Default};
    }
    // Asking for the default can thus create folders; the last part, "Log", is left for the log to
    // make.
    make_parent_folders(user);
    return {user, LogFolderSource::UserData};
}

const char* log_folder_hint(bool window) {
    return window ? "Choose another log folder with Change... on this page."
                  : "Choose another log folder with --log-dir DIR for one run, or keep one with "
                    "k40ctl settings --log-dir DIR.";
}

const char* log_folder_source_text(LogFolderSource source) {
    switch (source) {
        case LogFolderSource::Given:
            return "given for this run";
        case LogFolderSource::Environment:
            return "from K40_LOG_DIR";
        case LogFolderSource::Stored:
            return "stored";
        case LogFolderSource::UserData:
            return files::kPathSeparator == '/' ? "default: ../Log cannot be written here"
                                                : "default: ..\\Log cannot be written here";
        // There is no default label, so a compiler can warn of a new source that has no text.
        case LogFolderSource::Default:
            break;
    }
    return "default";
}

std::string log_folder_problem(const std::string& folder) {
    std::error_code error;
    const auto status = std::filesystem::status(files::fs_path(folder), error);
    if (!std::filesystem::exists(status)) {
        return folder + ": no such folder";
    }
    return std::filesystem::is_directory(status) ? "" : folder + ": not a folder";
}

std::string store_log_folder(SettingsStore& store, const std::string& folder) {
    std::string absolute;
    // An empty folder skips the check and is stored as an empty text, which choose_log_folder
    // passes over.
    if (!folder.empty()) {
        if (std::string problem = log_folder_problem(folder); !problem.empty()) {
            return problem;
        }
        absolute = files::absolute_path(folder);
    }
    if (!store.writeString(kLogFolderValue, absolute)) {
        return store.isOpen() ? "cannot write the settings store " + store.filePath()
                              : std::string("no settings store to keep it in");
    }
    return "";
}

}  // namespace k40::app
