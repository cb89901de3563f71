/*
 * Ties each download file type to the flash region it may write and checks address ranges against
 * such a region.
 */
#include "download/flash_map.h"

namespace k40::download {

const FlashRegion* flash_region_of_type(const std::string& type) {
    static const FlashRegion kApplication{"application area", kAppAddress, kFlashEnd};
    static const FlashRegion kFonts{"font area", kFontAddress, kFlashEnd};
    static const FlashRegion kPictures{"picture resource area", kPictureAddress, kFlashEnd};
    if (type == "APP") {
        return &kApplication;
    }
    if (type == "FON") {
        return &kFonts;
    }
    if (type == "PIC" || type == "AP2") {
        return &kPictures;
    }
    return nullptr;
}

bool range_in_region(uint32_t address, uint64_t length, const FlashRegion& region) {
    // Summed in 64 bits: 0xFFFFFFFF plus 2 gives 0x100000001 and fails the end test, where 32 bits
    // would wrap to 1.
    const uint64_t end = static_cast<uint64_t>(address) + length;
    return address >= region.first && (length == 0 ? address < region.end : end <= region.end);
}

}  // namespace k40::download
