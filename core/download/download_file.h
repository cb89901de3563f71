// The flash image files a download sends: their types, flash addresses and images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "download/download_view.h"
#include "download/flash_map.h"

namespace k40::download {

/// The image buffer of a download run: every image, rounded up to 16 bytes, must fit.
inline constexpr size_t kImageBufferSize = 2097152;

/// load_download_file's result for a file whose flash range leaves its type's region.
inline constexpr int32_t kOutsideRegion = -2;
/// The first line of that file's warning; the second names the file, its range and the region.
inline constexpr const char* kOutsideRegionText =
    "The flash range of this file is outside its region!";

/// Reads the flash image of the file at @p path.
///
/// The type is the first three characters after the last '.' of the path (from its start when
/// it has none), in any case: "APP" (0x80008000), "FON" (0x80030000, so ".font" too) and "PIC"
/// (0x801E0000) are the whole file; "AP2" is the file after its header, at the header's address,
/// accepted only when the magic is right and the file is the image length plus 32 bytes.
///
/// @param view      shows the warning when the file is not understood
/// @param buffer    null: only check the file and give its unrounded length. Otherwise receives
///                  the image; owned by the caller, @p capacity bytes, cleared by the caller
///                  (the padding to 16 bytes is left as it is there)
/// @param length    out: the image length, rounded up to a multiple of 16 when @p buffer is given
/// @param address   out: the flash address
/// @return 0 when the file was understood; -1 otherwise, after one warning: "Couldn't create the
///         file!" (cannot open, or not a regular file), and with the title "Warning!": "The length
///         of this file is zero!", "The type of file is not correct!", "The file read wrong!",
///         "The file is larger than the 2 MB image buffer!" (the rounded image would not fit in
///         kImageBufferSize, also checked without a buffer, or not in @p capacity);
///         kOutsideRegion when the image's flash range (rounded up to 16 bytes, as it is erased)
///         leaves the region of its type (flash_region_of_type), after the warning
///         kOutsideRegionText, "\n<file name>: flash <first> to <last>, outside the <region>
///         (<first> to <last>)" with the title "Warning!".
/// Thread safety: may be called from any thread; the view is called on it.
int32_t load_download_file(DownloadView& view, const std::string& path, uint8_t* buffer,
                           size_t capacity, int32_t& length, uint32_t& address);

/// @return the warning load_download_file shows for @p path when its flash range leaves its
///         region, or "" when it does not or when load_download_file refuses the file for
///         another reason (it tells those). Shows nothing.
std::string download_range_refusal(const std::string& path);

/// Checks the flash range of every file of @p files, in order (download_range_refusal), and
/// shows the warning of the first one outside its region through @p view (title "Warning!").
/// @return 0 when none is; kOutsideRegion otherwise.
int32_t refuse_outside_regions(DownloadView& view, const std::vector<std::string>& files);

/// @return the type of @p path as load_download_file finds it (upper-case, at most 3 characters).
std::string download_file_type(const std::string& path);

/// @p length rounded up to a multiple of 16, as the image is sent (its last block padded).
uint64_t round_up_16(uint64_t length);

}  // namespace k40::download
