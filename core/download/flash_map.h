// The printer's flash memory map as the files for it use it: where each kind of download file
// goes, and the header that "AP2" files (resource files of the new form) begin with.
#pragma once

#include <cstdint>

namespace k40::download {

/// Fixed flash addresses of the download file types with no header.
inline constexpr uint32_t kAppAddress = 0x80008000;
inline constexpr uint32_t kFontAddress = 0x80030000;
/// Pictures: ".pic" files, resource files of the old form.
inline constexpr uint32_t kPictureAddress = 0x801E0000;
/// The last section of flash: the bootloader's, where resource files of the new form (AP2) go.
inline constexpr uint32_t kLastSectionAddress = 0x801F0000;

/// First word of the 32-byte header of an "AP2" file (eight 32-bit little-endian words: magic,
/// flash address, image length, five unused).
inline constexpr uint32_t kAp2Magic = 0x55667788;
inline constexpr uint32_t kAp2HeaderSize = 32;

}  // namespace k40::download
