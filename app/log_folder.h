// Where the key injection log goes. In order: a folder given for one run (k40ctl --log-dir, or
// one chosen in the window during this run), the environment variable K40_LOG_DIR, the folder
// kept in the settings store (text value LOGDIR), else "../Log" of the working directory where it
// can be written (a portable folder, a development tree), else the user's own data folder: a tool
// started from the menu or the home folder would otherwise try /home/Log or
// C:\Program Files\Log.
#pragma once

#include <string>

#include "settings_store.h"

namespace k40::app {

/// The settings store's text value of the chosen folder (absent or empty: none chosen).
inline constexpr const char* kLogFolderValue = "LOGDIR";
/// The environment variable that names the folder for every run of its environment.
inline constexpr const char* kLogFolderVariable = "K40_LOG_DIR";

/// Default: "../Log"; UserData: the user's data folder, as "../Log" cannot be written.
enum class LogFolderSource { Given, Environment, Stored, Default, UserData };

struct LogFolderChoice {
    std::string folder;  ///< as given, set or stored (relative ones to the working directory)
    LogFolderSource source = LogFolderSource::Default;
};

/// The log folder by the order above: @p given when not empty, else K40_LOG_DIR when set and not
/// empty, else LOGDIR of @p store when present and not empty, else default_log_choice().
LogFolderChoice choose_log_folder(const std::string& given, const SettingsStore& store);

/// keys::default_log_folder() when it is a folder this user can write in, or is missing and the
/// folder above it can be written in; else user_log_folder() (its missing parents are made, so
/// that the log can make its own folder), or "../Log" all the same when the system names none.
LogFolderChoice default_log_choice();

/// The user's data folder of the tool: $XDG_DATA_HOME/k40-device-manager (an absolute
/// XDG_DATA_HOME), else $HOME/.local/share/k40-device-manager; on Windows
/// %LOCALAPPDATA%\k40-device-manager (UTF-8). "" when the system names no such folder.
std::string user_data_folder();

/// The log folder in the user's data folder: "Log" in user_data_folder(), or "".
std::string user_log_folder();

/// Where @p source comes from, in a few words: "given for this run", "from K40_LOG_DIR",
/// "stored", "default", "default: ../Log cannot be written here".
const char* log_folder_source_text(LogFolderSource source);

/// The line that tells how to choose another log folder after a failure: in the window (Change...
/// on the DUKPT page) or with k40ctl (--log-dir for a run, k40ctl settings --log-dir to keep it).
const char* log_folder_hint(bool window);

/// @return "" when @p folder is an existing folder; else "<folder>: no such folder" or
///         "<folder>: not a folder".
std::string log_folder_problem(const std::string& folder);

/// Keeps @p folder as LOGDIR in @p store, made absolute, so that it holds from any working
/// folder; an empty @p folder removes the choice (back to the default).
/// @return "" when stored; else why not, in one line: log_folder_problem, or that the store
///         cannot be written (naming its file) or is not there.
std::string store_log_folder(SettingsStore& store, const std::string& folder);

}  // namespace k40::app
