// The BMP reader and the black-and-white rule of every imaging path.
//
// image_load_file reads an uncompressed Windows BMP file (the BMP format: a 14-byte file header,
// a 12-byte core header or an info header of 40 bytes or more, the colour table, the pixel
// rows bottom row first, each padded to whole 32-bit words) into a BmpImage; image_get_pixel
// reads one pixel's colour; is_black_dot turns a colour into a printed dot or a blank, the same
// for printing and for the flash resource files.
//
// Thread safety: the functions keep no state; a BmpImage must not be loaded or freed while
// another thread reads it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace k40::imaging {

/// A loaded picture. It owns its two blocks; image_free (or the destructor) releases them.
struct BmpImage {
    /// The file header as read: "BM", bfSize, two reserved words, bfOffBits (little-endian).
    std::array<uint8_t, 14> fileHeader{};
    /// Everything between the file header and the pixel data (bfOffBits - 14 bytes): the info
    /// header, then the colour table.
    std::vector<uint8_t> info;
    /// The pixel rows as stored (height x stride bytes, what the rows need, however large
    /// bfSize claims the file to be), the bottom row first.
    std::vector<uint8_t> bits;
    int32_t width = 0;
    int32_t height = 0;  ///< always positive
    int32_t cBits = 0;   ///< bits per pixel
    /// The file gave a negative height: its first stored row is the top row (else the bottom).
    bool topDown = false;
    /// Entries of the colour table: 4-byte entries, or 3-byte entries for the 12-byte core
    /// header; 0 for 24 bits per pixel.
    int32_t colorCount = 0;
};

/// A pixel colour: blue, green, red, 0 (the layout of a colour table entry).
using PixelColor = std::array<uint8_t, 4>;

/// Results of image_load_file.
inline constexpr int32_t kCannotOpen = -10;           ///< the file cannot be opened (no trace)
inline constexpr int32_t kFileHeaderShort = -11;      ///< fewer than 14 bytes: "cannot read"
inline constexpr int32_t kNotBitmap = -13;            ///< type not "BM": "File is not a bitmap."
inline constexpr int32_t kCannotAllocate = -15;       ///< "Cannot allocate memory, ..."
inline constexpr int32_t kHeaderSizesDisagree = -16;  ///< "Header sizes disagree, ..."
inline constexpr int32_t kBadPictureSize = -17;       ///< "Bad picture size, ..."
inline constexpr int32_t kInfoShort = -19;            ///< "Cannot read file."
inline constexpr int32_t kCompressed = -20;           ///< "File is compressed."
inline constexpr int32_t kPixelsShort = -21;          ///< "File read error."
inline constexpr int32_t kFileSizeError = -22;        ///< "File size error, ..."
inline constexpr int32_t kPictureTooLarge = -23;      ///< "Picture too large, ..."
inline constexpr int32_t kLoadStopped = -24;          ///< the progress asked to stop

/// The largest picture file the tool takes: 256 MiB. A larger file is refused before its pixel
/// rows are read, so that a picture never takes more memory than this.
inline constexpr int64_t kMaxPictureFileBytes = 256LL * 1024 * 1024;

/// Told while the pixel rows are read: @p done of @p total bytes. @return false to stop loading.
using LoadProgress = std::function<bool(int64_t done, int64_t total)>;

/// Results of image_get_pixel.
inline constexpr int32_t kColumnOutside = -3;
inline constexpr int32_t kRowOutside = -4;
inline constexpr int32_t kIndexBeyondTable = -5;
inline constexpr int32_t kBitsNotReadable = -9;

/// Loads the BMP file @p fileName into @p image.
///
/// Reads the file header, the info header and colour table, and height x stride bytes of pixel
/// rows (stride: the row's bits rounded up to whole 32-bit words). Accepts 1, 4, 8, 16, 24 and
/// 32 bits per pixel, compression none or bit fields (the masks are not used), the 12-byte core
/// header and info headers of 40 bytes or more; a negative height is used by its absolute value
/// and marks a picture stored top row first (topDown), as some programs write it. The file may end
/// at most 3 bytes after the pixels; a header file size (bfSize) beyond the file's end is not held
/// against it. Nothing is allocated for pixel rows that the file does not hold. A file larger than
/// kMaxPictureFileBytes is refused at once (kPictureTooLarge). Every failure is traced to the error
/// stream in the form "0:bmp_reader.cpp,<line>,<text>".
///
/// @param[out] image filled only on success; left as it was on failure.
/// @param[in]  fileName path of the file; null counts as a file that cannot be opened.
/// @return 0; kCannotOpen, kFileHeaderShort, kNotBitmap, kCannotAllocate, kInfoShort,
///         kCompressed, kPixelsShort, kFileSizeError as their names say; kHeaderSizesDisagree
///         when bfOffBits leaves no room for the header, bfSize is below bfOffBits, or the header
///         size is neither 12 nor at least 40; kBadPictureSize for a
///         width or height of 0 or out of range, bits per pixel of 0 or over 32, or pixel rows
///         that need more than bfSize - bfOffBits bytes.
int32_t image_load_file(BmpImage& image, const char* fileName);

/// Why image_load_file refuses @p fileName, in a few words for the user: a reason of the file
/// ("no such file", "permission denied", ...) or of its content ("not a BMP picture", ...).
/// Loads the picture to find out (its trace lines as image_load_file's).
/// @return "" when the picture loads.
std::string image_load_problem(const char* fileName);

/// The same words for a load of @p fileName that ended with @p code, without loading it again
/// (the file's own reason, such as "no such file", is looked up for kCannotOpen).
/// @return "" for 0.
std::string image_load_problem(const char* fileName, int32_t code);

/// Reads only the headers of the BMP file @p fileName, with image_load_file's checks of them (and
/// of the file's size), to learn the picture's size without reading its pixels. Writes no trace
/// lines (a load of the picture writes them).
/// @return 0 with @p width and @p height set; else image_load_file's code.
int32_t image_read_size(const char* fileName, int32_t& width, int32_t& height);

/// image_load_file that reads the pixel rows in steps and tells @p progress after each; when it
/// returns false the load ends with kLoadStopped (and @p image unchanged).
int32_t image_load_file(BmpImage& image, const char* fileName, const LoadProgress& progress);

/// @return true when every pixel of the loaded @p image can be read (24 or 32 bits, or a colour
///         table with an entry for every index), so that image_get_pixel can fail on none.
bool pixels_always_readable(const BmpImage& image);

/// Reads the colour of one pixel of a loaded picture.
///
/// @param[in]  image a picture filled by image_load_file.
/// @param[in]  row   0 is the top row.
/// @param[in]  column 0 is the leftmost column.
/// @param[out] color blue, green, red, 0 for 24 and 32 bits; the colour table entry for 1, 4
///             and 8 bits (as stored; a core header's 3-byte entry gets a 0 fourth byte).
/// @return 0; kColumnOutside, kRowOutside; kIndexBeyondTable for an index not below
///         colorCount; kBitsNotReadable (with the trace line "imageGetPixel error,
///         pImage->cBits=<n>" to the trace sinks) when cBits is not 1, 4, 8, 24 or 32, and
///         (without a trace) when the record's pixel block is too small for its size, as in a
///         record not filled by image_load_file or already freed.
int32_t image_get_pixel(const BmpImage& image, int32_t row, int32_t column,
                        std::span<uint8_t, 4> color);

/// Releases the picture's blocks and leaves them empty; harmless on an empty picture.
void image_free(BmpImage& image);

/// @return true when @p color prints as a black dot: the grey level
///         trunc((0.28965 red + 0.60581 green) + 0.10454 blue), in double precision, is at
///         most 127.
bool is_black_dot(std::span<const uint8_t, 4> color);

/// The colour of places outside a picture (margins, padding): white.
inline constexpr PixelColor kWhite = {255, 255, 255, 0};

}  // namespace k40::imaging
