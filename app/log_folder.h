// Where the key injection log goes. In order: a folder given for one run (k40ctl --log-dir, or
// one chosen in the window during this run), the environment variable K40_LOG_DIR, the folder
// kept in the settings store (text value LOGDIR), else "../Log" of the working directory.
#pragma once

#include <string>

#include "app/settings_store.h"

namespace k40::app {

/// The settings store's text value of the chosen folder (absent or empty: none chosen).
inline constexpr const char* kLogFolderValue = "LOGDIR";
/// The environment variable that names the folder for every run of its environment.
inline constexpr const char* kLogFolderVariable = "K40_LOG_DIR";

enum class LogFolderSource { Given, Environment, Stored, Default };

struct LogFolderChoice {
    std::string folder;  ///< as given, set or stored (relative ones to the working directory)
    LogFolderSource source = LogFolderSource::Default;
};

/// The log folder by the order above: @p given when not empty, else K40_LOG_DIR when set and not
/// empty, else LOGDIR of @p store when present and not empty, else keys::default_log_folder().
LogFolderChoice choose_log_folder(const std::string& given, const SettingsStore& store);

/// Where @p source comes from, in a few words: "given for this run", "from K40_LOG_DIR",
/// "stored", "default".
const char* log_folder_source_text(LogFolderSource source);

/// @return "" when @p folder is an existing folder; else "<folder>: no such folder" or
///         "<folder>: not a folder".
std::string log_folder_problem(const std::string& folder);

/// Keeps @p folder as LOGDIR in @p store, made absolute, so that it holds from any working
/// folder; an empty @p folder removes the choice (back to the default).
/// @return "" when stored; else why not, in one line: log_folder_problem, or that the store
///         cannot be written (naming its file) or is not there.
std::string store_log_folder(SettingsStore& store, const std::string& folder);

}  // namespace k40::app
