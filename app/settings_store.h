// The per-user settings store: the connection values under their names ("COM", "BAUD",
// "TIMEOUT", "FRAMESIZE" as 32-bit integers, "DEVICE" as text).
//
// On Windows it is the registry: the key HKEY_CURRENT_USER\Software\K40DeviceManager, the four
// numbers as REG_DWORD values and DEVICE as a REG_SZ value.
//
// Elsewhere it is one file, written atomically. Folder: $K40_CONFIG_DIR when set, else
// $XDG_CONFIG_HOME/K40DeviceManager, else $HOME/.config/K40DeviceManager. File: "settings" in it,
// one "NAME=value" line per value. Each save writes a partial file beside it and renames it into
// place; a save first removes the partial files (and the "settings.tmp.<pid>" files of earlier
// versions) that saves killed mid-way left behind, once their process has ended.
//
// Thread safety: one store object belongs to one thread (the user-interface thread).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace k40::app {

/// @return the store's place: the settings folder as above, or "" when none of the three
///         variables is set; on Windows the key path under HKEY_CURRENT_USER,
///         "Software\K40DeviceManager".
std::string settings_folder();

class SettingsStore {
  public:
    enum class OpenResult {
        Opened,       ///< the store existed and was read
        Created,      ///< it did not exist: created with the creation values
        Unavailable,  ///< it can neither be read nor created: nothing is read or written
    };

    /// Opens the store in settings_folder(); when it does not exist, creates it and writes the
    /// creation values COM 255, BAUD 115200, TIMEOUT 240, FRAMESIZE 3500.
    OpenResult open();
    /// The same in @p folder (on Windows: the key path under HKEY_CURRENT_USER; when its parent
    /// key cannot be opened, the key's last name directly under HKEY_CURRENT_USER).
    OpenResult open(const std::string& folder);

    bool isOpen() const { return open_; }
    /// @return the store's file (on Windows its full key path), or "" when not open.
    std::string filePath() const;

    /// @return true and the value when @p name holds a 32-bit integer; false otherwise (missing,
    ///         or not a number in range), leaving @p value as it was.
    bool readInt(const std::string& name, int32_t& value) const;
    /// @return true and the text when @p name is present.
    bool readString(const std::string& name, std::string& value) const;

    /// Sets values and rewrites the file atomically (temporary file, flush, rename), so that a
    /// crash or a full disk never leaves a half-written store; on Windows writes the registry
    /// values (COM, BAUD, TIMEOUT and FRAMESIZE as REG_DWORD, any other name as REG_SZ).
    /// @return false when the store is not open, the file cannot be written (the file on disk
    ///         stays as it was), or a text holds a line break (or, on Windows, a number value is
    ///         not a 32-bit integer).
    bool writeInt(const std::string& name, int32_t value);
    bool writeString(const std::string& name, const std::string& value);
    /// Sets every value of @p values (name to its text; integers in decimal) in one atomic write.
    bool writeValues(const std::map<std::string, std::string>& values);

  private:
    static std::map<std::string, std::string> creationValues();
    // The system's part: read the store into values_ (false when it does not exist), and create
    // it with the creation values.
    bool load();
    bool create();
    bool save(const std::map<std::string, std::string>& values) const;

    bool open_ = false;
    std::string folder_;
    std::map<std::string, std::string> values_;
};

}  // namespace k40::app
