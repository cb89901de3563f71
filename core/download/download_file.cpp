/*
 * Turns the path of a download file into a flash image: its address, its length and, when a buffer
 * is given, its bytes. The extension picks the type, and locate_image takes the address from a
 * constant or from the AP2 header. Size and flash range are checked before the image is read into
 * the buffer. download_range_refusal makes the range check without showing a message, and
 * refuse_outside_regions uses it to test a whole list.
 */
#include "download/download_file.h"

#include <cctype>
#include <cstdio>

#include "files/file_io.h"
#include "trace/trace.h"

namespace k40::download {
namespace {

constexpr const char* kWarning = "Warning!";

// Least significant byte first: 78 56 34 12 (hex) gives 0x12345678.
uint32_t le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

using files::read_at;

struct Image {
    uint32_t address = 0;
    uint64_t length = 0;
    int64_t offset = 0;  // where the image starts in the file
};

// Finds the image of a file of @p size bytes. @return false for an unknown type or a bad header.
bool locate_image(int fd, const std::string& type, uint64_t size, Image& image) {
    image.length = size;
    if (type == "APP") {
        image.address = kAppAddress;
    } else if (type == "FON") {
        image.address = kFontAddress;
    } else if (type == "PIC") {
        image.address = kPictureAddress;
    } else if (type == "AP2") {
        uint8_t header[kAp2HeaderSize];
        // The length test comes first so that le32 never reads header bytes a short file did not
        // fill.
        if (read_at(fd, header, sizeof header, 0) != sizeof header || le32(header) != kAp2Magic) {
            return false;
        }
        image.address = le32(header + 4);
        image.length = le32(header + 8);
        image.offset = kAp2HeaderSize;
        // The header's length must match the file exactly, with nothing missing or trailing. The
        // sum is made in 64 bits, so a huge length in the header cannot wrap round to a match.
        return size == image.length + kAp2HeaderSize;
    } else {
        return false;
    }
    return true;
}

std::string hex32(uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// The refusal of an image whose flash range (rounded as it is erased) leaves its type's region,
// or "" when it lies inside.
std::string range_refusal(const std::string& path, const Image& image) {
    const FlashRegion* region = flash_region_of_type(download_file_type(path));
    // The range is judged by its rounded length: an image of 0x1001 bytes must have room for
    // 0x1010.
    const uint64_t length = round_up_16(image.length);
    // Both callers run locate_image first, so a type it does not know has been turned away before
    // this point.
    if (region == nullptr || range_in_region(image.address, length, *region)) {
        return {};
    }
    // An empty image is reported as ending at its own start, not one byte before it.
    const uint64_t last = image.address + (length == 0 ? 0 : length - 1);
    return std::string(kOutsideRegionText) + "\n" + trace::source_base_name(path.c_str()) +
           ": flash " + hex32(image.address) + " to " + hex32(last) + ", outside the " +
           region->name + " (" + hex32(region->first) + " to " + hex32(region->end - 1) + ")";
}

// Checks and reads the file open on @p fd. @return 0, or -1 or kOutsideRegion after its warning.
int32_t load_open_file(DownloadView& view, int fd, const std::string& path, uint8_t* buffer,
                       size_t capacity, int32_t& length, uint32_t& address) {
    const int64_t size = files::regular_file_size(fd);
    if (size < 0) {
        view.showMessage("Couldn't create the file!", "", MessageIcon::Exclamation);
        return -1;
    }
    if (size == 0) {
        view.showMessage("The length of this file is zero!", kWarning, MessageIcon::None);
        return -1;
    }
    Image image;
    if (!locate_image(fd, download_file_type(path), static_cast<uint64_t>(size), image)) {
        view.showMessage("The type of file is not correct!", kWarning, MessageIcon::None);
        return -1;
    }
    const uint64_t rounded = round_up_16(image.length);
    // A load needs room for the rounded length, as that is the length it reports; a check without
    // a buffer ignores capacity.
    if (rounded > kImageBufferSize || (buffer != nullptr && rounded > capacity)) {
        view.showMessage("The file is larger than the 2 MB image buffer!", kWarning,
                         MessageIcon::None);
        return -1;
    }
    if (const std::string refused = range_refusal(path, image); !refused.empty()) {
        view.showMessage(refused, kWarning, MessageIcon::None);
        return kOutsideRegion;
    }
    if (buffer != nullptr) {
        if (read_at(fd, buffer, image.length, image.offset) != image.length) {
            view.showMessage("The file read wrong!", kWarning, MessageIcon::None);
            return -1;
        }
        image.length = rounded;
    }
    // The outputs are set only here, so a refusal leaves them as they were. length is the rounded
    // size after a load, but the exact size after a check without a buffer.
    length = static_cast<int32_t>(image.length);
    address = image.address;
    return 0;
}

}  // namespace

uint64_t round_up_16(uint64_t length) {
    // Multiples of 16 stay as they are: 0 gives 0, 16 gives 16, 17 gives 32.
    return (length + 15) / 16 * 16;
}

std::string download_file_type(const std::string& path) {
    const size_t dot = path.rfind('.');
    // At most three characters count, so "x.pict" is of type PIC; a path without a dot gives its
    // own first three.
    const std::string type = path.substr(dot == std::string::npos ? 0 : dot + 1, 3);
    std::string upper;
    for (const char c : type) {
        // The cast to unsigned char matters: std::toupper is undefined for the negative values a
        // plain char may hold.
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// An empty result means only that no range refusal was found. A file that cannot be opened, is
// empty, has a bad header or is too large also gives "", and load_download_file warns about it.
std::string download_range_refusal(const std::string& path) {
    const int fd = files::open_file(path, files::OpenMode::ReadNoWait);
    if (fd < 0) {
        return {};
    }
    std::string refused;
    const int64_t size = files::regular_file_size(fd);
    Image image;
    if (size > 0 &&
        locate_image(fd, download_file_type(path), static_cast<uint64_t>(size), image) &&
        round_up_16(image.length) <= kImageBufferSize) {
        refused = range_refusal(path, image);
    }
    files::close_file(fd);
    return refused;
}

int32_t refuse_outside_regions(DownloadView& view, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (const std::string refused = download_range_refusal(file); !refused.empty()) {
            // Only the first refused file is shown; the rest of the list is not looked at.
            view.showMessage(refused, kWarning, MessageIcon::None);
            return kOutsideRegion;
        }
    }
    return 0;
}

int32_t load_download_file(DownloadView& view, const std::string& path, uint8_t* buffer,
                           size_t capacity, int32_t& length, uint32_t& address) {
    // Not blocking: a FIFO named in the list must not hang the run; it is refused below.
    const int fd = files::open_file(path, files::OpenMode::ReadNoWait);
    if (fd < 0) {
        view.showMessage("Couldn't create the file!", "", MessageIcon::Exclamation);
        return -1;
    }
    // load_open_file returns from many places and never closes fd, so the one close below covers
    // every outcome.
    const int32_t result = load_open_file(view, fd, path, buffer, capacity, length, address);
    files::close_file(fd);
    return result;
}

}  // namespace k40::download
