#include "app/log_folder.h"

#include <filesystem>

#include "files/file_io.h"
#include "keys/injection_log.h"

namespace k40::app {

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
    return {keys::default_log_folder(), LogFolderSource::Default};
}

const char* log_folder_source_text(LogFolderSource source) {
    switch (source) {
        case LogFolderSource::Given:
            return "given for this run";
        case LogFolderSource::Environment:
            return "from K40_LOG_DIR";
        case LogFolderSource::Stored:
            return "stored";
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
