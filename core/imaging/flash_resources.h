// Picture resource files for the printer's flash: up to 20 BMP pictures (the page allows 9)
// stored as black-and-white bitmaps that the printer prints by number.
//
// Old form (".pic", firmware up to 1.0.25): an 80-byte index of 20 little-endian flash
// addresses (0x801E0000 + file offset of the picture's block; FF FF FF FF for none), then the
// blocks. New form (".ap2"): 32 bytes (signature 0x55667788, address 0x801F0000, the length of
// the rest, 20 bytes FF), the index (0x801F0000 + block offset - 32), then the blocks.
// A block is a 32-byte header ("PIC" 0, 0x0030, 0, bitmap length, stored width, height) and the
// bitmap: bands of 8 rows from the top, one byte per column (bit 7 the band's top row, 1 black),
// columns beyond 384 not stored, zero bytes up to a multiple of 16.
//
// Thread safety: no shared state; different files may be written from different threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "imaging/bmp_reader.h"

namespace k40::imaging {

enum class ResourceForm {
    Old,  ///< ".pic"
    New,  ///< ".ap2"
};

inline constexpr int32_t kMaxPictures = 20;
inline constexpr int32_t kMaxStoredWidth = 384;
inline constexpr int64_t kNewFormSizeLimit = 65568;
inline constexpr int64_t kOldFormSizeLimit = 131072;

/// Results of this module.
inline constexpr int32_t kSourceNotLoaded = -2;   ///< "after imageLoadFile, nRtn=...,szFileName=<>"
inline constexpr int32_t kSeekFailed = -3;        ///< "cannot fseek"
inline constexpr int32_t kCannotCreate = -11;     ///< "cannot open file<...>"
inline constexpr int32_t kWriteFailed = -12;      ///< "cannot write file"
inline constexpr int32_t kCannotReplace = -14;    ///< "cannot rename file<...>"
inline constexpr int32_t kSizeLimit = -71;        ///< the file reached the form's size limit
inline constexpr int32_t kTooManyPictures = -72;  ///< more than 20 pictures, or index beyond 19
inline constexpr int32_t kPictureEmpty = -73;     ///< a picture of width or height 0
inline constexpr int32_t kGenerationStopped = -74;  ///< the progress asked to stop

/// Told after each picture of a resource file: @p done of @p total pictures written.
/// @return false to stop (the file is then not written).
using ResourceProgress = std::function<bool(int32_t done, int32_t total)>;

/// Writes the resource file @p destPath from the pictures @p sources, in order.
///
/// The file is written beside the destination under a partial name (files/partial_files.h),
/// flushed to disk and renamed into place only when every picture succeeded, so a failure leaves
/// any earlier file of that name untouched and no partial file behind. Partial files that killed
/// runs left in the destination's folder are removed first. Failures are traced to the error
/// stream, and a picture's failure also as "appendImageAndWriteBack error, nRtn=<code>" to the
/// trace sinks.
/// @p progress, when given, is told after each picture and, with the pictures done so far,
/// while a large picture is read; it may stop the work.
/// @param[out] failed when given: the position in @p sources of the picture that failed, or -1.
/// After kCannotCreate, kCannotReplace and kWriteFailed errno tells the system's reason.
/// @return 0; kTooManyPictures; kCannotCreate; kCannotReplace; kWriteFailed; kGenerationStopped;
///         or the code of the first picture that failed (see append_image_and_write_back).
int32_t append_images_and_write_back(const char* destPath, std::span<const std::string> sources,
                                     ResourceForm form, const ResourceProgress& progress = {},
                                     int32_t* failed = nullptr);

/// The bytes the block of a picture @p width x @p height takes in a resource file: its header
/// and its bitmap with the padding.
int64_t picture_block_size(int32_t width, int32_t height);

/// The bytes before the first block: the index, after the 32 leading bytes in the new form.
int64_t resource_lead_size(ResourceForm form);

/// The size a resource file of @p form must stay below: 65568 (new) or 131072 (old).
int64_t resource_size_limit(ResourceForm form);

/// Appends the block of picture @p index (0 to 19) read from @p sourceName to @p file, which is
/// positioned at its end and holds the form's leading bytes; fills the block's header and the
/// index entry, and leaves the file positioned at its end. Traces
/// "<whichPic,imageBegin,imageEnd>=<i,0xbegin,0xend><name>" to the trace sinks.
/// @param[in] file open for writing and seeking; owned by the caller.
/// @return 0; kSourceNotLoaded; kSeekFailed; kWriteFailed; kSizeLimit when the file's end
///         reached 65568 bytes (new form) or 131072 (old form); kTooManyPictures for an index
///         outside 0 to 19; kPictureEmpty; an image_get_pixel code for an unreadable pixel.
int32_t append_image_and_write_back(std::FILE* file, const char* sourceName, ResourceForm form,
                                    int32_t index);

/// Writes the picture's bitmap (bands, then zero padding to a multiple of 16) at the file's
/// current position.
/// @return the bitmap length, padding included; kPictureEmpty for a width or height of 0;
///         kWriteFailed; an image_get_pixel code (after the line "imageGetPixel error, nRtn=...,
///         row=...,index=..." on the error stream) when a pixel cannot be read.
int32_t fill_bits_from_image_for_download_fmt(const BmpImage& image, std::FILE* file);

}  // namespace k40::imaging
