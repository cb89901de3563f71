// The printer's flash memory map as the files for it use it: where each kind of download file
// goes, the region each may write, and the header that "AP2" files (resource files of the new
// form) begin with.
#pragma once

#include <cstdint>
#include <string>

namespace k40::download {

/// Fixed flash addresses of the download file types with no header.
inline constexpr uint32_t kAppAddress = 0x80008000;
inline constexpr uint32_t kFontAddress = 0x80030000;
/// Pictures: ".pic" files, resource files of the old form.
inline constexpr uint32_t kPictureAddress = 0x801E0000;
/// The last section of flash: the bootloader's, where resource files of the new form (AP2) go.
inline constexpr uint32_t kLastSectionAddress = 0x801F0000;

/// The flash: 2 MB from 0x80000000. Below kAppAddress lies the bootloader's code, which no file
/// may write.
inline constexpr uint32_t kFlashBase = 0x80000000;
inline constexpr uint64_t kFlashEnd = 0x80200000;  ///< the first address past the flash

/// The part of the flash that one type of download file may write: from @c first up to, not
/// including, @c end.
struct FlashRegion {
    const char* name;
    uint32_t first;
    uint64_t end;
};

/// @return the region of files of @p type ("APP", "FON", "PIC", "AP2", as download_file_type
///         gives it): the application area from 0x80008000, the font area from 0x80030000, the
///         picture resource area from 0x801E0000 (PIC and AP2), each to the end of the flash;
///         nullptr for any other type.
const FlashRegion* flash_region_of_type(const std::string& type);

/// @return true when the @p length bytes from @p address lie inside @p region (a length of 0:
///         when @p address does).
bool range_in_region(uint32_t address, uint64_t length, const FlashRegion& region);

/// First word of the 32-byte header of an "AP2" file (eight 32-bit little-endian words: magic,
/// flash address, image length, five unused).
inline constexpr uint32_t kAp2Magic = 0x55667788;
inline constexpr uint32_t kAp2HeaderSize = 32;

}  // namespace k40::download
