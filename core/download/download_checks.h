// The checks and warnings of the Firmware Loader before a run starts, shared by the window and
// k40ctl.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/download_view.h"

namespace k40::download {

inline constexpr const char* kFrameSizeQuestion =
    "Warning: 'Maximum frame size' setting more than 3500, if download by BlueTooth, it bejond its "
    "capacity, Continue?";
inline constexpr const char* kBootloaderQuestion =
    "Warning: Bootloader version(Not SW ver printed in SelfTest)<=1.0.6(those cannot do BlueTooth "
    "download)\nupdate last section of flash may cause Bootloader crash,\nso be sure your "
    "bootloader version is correct to do this operation, Continue?";
inline constexpr const char* kNoDownloadFiles = "download file not ready";

/// Flash from this address on holds the bootloader's last section.
inline constexpr uint32_t kBootloaderSection = 0x801F0000;

/// Results of confirm_download.
inline constexpr int32_t kDownloadConfirmed = 0;
inline constexpr int32_t kDownloadDeclined = 1;  ///< the user answered No
inline constexpr int32_t kDownloadNoFiles = -1;  ///< "download file not ready" was shown

/// A Yes/No question with the warning icon; true for Yes.
using AskQuestion = std::function<bool(const std::string& question)>;

/// Before a run: asks kFrameSizeQuestion when @p frameSize is above 3500; refuses an empty list
/// with kNoDownloadFiles (shown through @p view); checks each file in order without reading it
/// (a file that fails shows its warning and is passed over) and asks kBootloaderQuestion for the
/// first one whose last byte in flash is at or above kBootloaderSection.
/// @return kDownloadConfirmed, kDownloadDeclined or kDownloadNoFiles.
int32_t confirm_download(DownloadView& view, const std::vector<std::string>& files,
                         int32_t frameSize, const AskQuestion& ask);

}  // namespace k40::download
