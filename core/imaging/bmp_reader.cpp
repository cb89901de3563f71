/*
 * Loads uncompressed BMP files, looks up single pixels and decides which colours print black. A
 * load runs through the file header, the file's size, the info block and then the pixel rows, and
 * each stage relies on the ranges the one before has checked. The Header record carries the sizes
 * from stage to stage, while the BmpImage collects the blocks and is handed to the caller only
 * when all stages succeed. image_read_size stops before the pixels. Pixel lookup works from the
 * stored blocks alone, reading the header size again from the info block to find the colour table.
 */
#include "imaging/bmp_reader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

#include "files/file_io.h"
#include "trace/trace.h"

namespace k40::imaging {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "imageParser.cpp";
namespace {

using trace::trace_err_printf;
using trace::trace_printf;

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderMinSize = 40;
constexpr uint16_t kBitmapType = 0x4D42;  // "BM"
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;
// At most this many bytes may follow the pixel rows.
constexpr int64_t kMaxTrailingBytes = 3;
// The pixel rows are read in steps of this size, so that a load can report and be stopped.
constexpr size_t kReadStep = 4 << 20;

// Set while image_read_size reads only the headers: the load that usually follows traces them.
thread_local bool quietLoad = false;

// The loader's trace lines, to the error stream.
#define LOAD_TRACE(...) (quietLoad ? 0 : trace_err_printf(__VA_ARGS__))

// Values are put together byte by byte, so neither the host's byte order nor the alignment of the
// pointer matters.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    // Each byte is widened to unsigned before it is shifted; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Bytes of one stored row: the row's bits padded to whole 32-bit words (BMP format).
int64_t stride_of(int64_t cBits, int64_t width) {
    // Five pixels of 24 bits make 120 bits: (120 + 31) / 32 = 4 words, so 16 bytes. One bit per
    // pixel and 33 pixels give 2 words, so 8 bytes.
    return (cBits * width + 31) / 32 * 4;
}

// Measures by seeking to the end and then back to where the stream stood, because read_info goes
// on reading right behind the file header. Gives -1 when the position cannot be told or the end
// cannot be reached.
int64_t file_size(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
}

// Resizes @p block; false when the memory is not there.
bool allocate(std::vector<uint8_t>& block, uint32_t size) {
    // The exception is turned into a result here so that the callers can trace it and return
    // kCannotAllocate like their other failures.
    try {
        block.assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct Header {
    uint32_t bfSize = 0;
    uint32_t bfOffBits = 0;
    uint32_t headerSize = 0;  // first value of the info block
};

// The picture's size from the core header (12 bytes) or an info header (40 bytes or more).
int32_t read_dimensions(const std::vector<uint8_t>& info, const Header& header, BmpImage& image) {
    const uint8_t* h = info.data();
    // The core header stores width and height as unsigned 16-bit values and has no compression
    // field, so topDown stays false and there is nothing more to check.
    if (header.headerSize == kCoreHeaderSize) {
        image.width = le16(h + 4);
        image.height = le16(h + 6);
        image.cBits = le16(h + 10);
        return 0;
    }
    image.width = static_cast<int32_t>(le32(h + 4));
    const int32_t height = static_cast<int32_t>(le32(h + 8));
    // INT32_MIN has no positive counterpart in 32 bits. It becomes 0, which check_picture_size
    // then refuses.
    image.height = height == INT32_MIN ? 0 : (height < 0 ? -height : height);
    image.topDown = height < 0;
    image.cBits = le16(h + 14);
    const uint32_t compression = le32(h + 16);
    // Bit fields pass because they only describe how colours are laid out within a pixel; the rows
    // are still stored at full length, unlike those of compressed pictures.
    if (compression != kCompressionNone && compression != kCompressionBitFields) {
        LOAD_TRACE("%d:%s,%d,File is compressed.\n", TRACE_AT(kTraceModule));
        return kCompressed;
    }
    return 0;
}

int32_t check_picture_size(const BmpImage& image, const Header& header) {
    const bool sane = image.width > 0 && image.height > 0 && image.cBits > 0 && image.cBits <= 32;
    // Values out of range give the largest possible need, so the one comparison below refuses them
    // along with pictures that do not fit.
    const int64_t pixelBytes =
        sane ? stride_of(image.cBits, image.width) * image.height : INT64_MAX;
    // The difference cannot be negative, since read_file_header has refused a bfSize below
    // bfOffBits.
    if (pixelBytes > static_cast<int64_t>(header.bfSize) - header.bfOffBits) {
        LOAD_TRACE("%d:%s,%d,Bad picture size, width=%d,height=%d,cBits=%d,iBitsSize=%d.\n",
                   TRACE_AT(kTraceModule), image.width, image.height, image.cBits,
                   static_cast<int32_t>(header.bfSize - header.bfOffBits));
        return kBadPictureSize;
    }
    return 0;
}

void set_color_count(const Header& header, int64_t infoSize, BmpImage& image) {
    // Whatever lies between the info header and the pixels counts as table. With bfOffBits = 1078
    // the info block has 1064 bytes; less a 40-byte header that leaves 1024, or 256 entries of 4
    // bytes. A core header with bfOffBits = 794 leaves 768 bytes, or 256 entries of 3.
    const int64_t tableBytes = infoSize - header.headerSize;
    if (image.cBits == 24) {
        image.colorCount = 0;
        return;
    }
    LOAD_TRACE(
        "%d:%s,%d,sizeof(RGBQUAD)*(1<<pbmi->bmiHeader.biBitCount)=%lld,iInfoSize-pbmi->"
        "bmiHeader.biSize=%d\n",
        TRACE_AT(kTraceModule), 4LL << image.cBits, static_cast<int32_t>(tableBytes));
    // The core header's colour table has 3-byte entries (blue, green, red).
    const int64_t entrySize = header.headerSize == kCoreHeaderSize ? 3 : 4;
    image.colorCount = static_cast<int32_t>(tableBytes / entrySize);
}

// Reads the file header; fills @p header. Traces every refusal.
int32_t read_file_header(std::FILE* file, BmpImage& image, Header& header) {
    if (std::fread(image.fileHeader.data(), 1, kFileHeaderSize, file) != kFileHeaderSize) {
        LOAD_TRACE("%d:%s,%d,cannot read\n", TRACE_AT(kTraceModule));
        return kFileHeaderShort;
    }
    const uint8_t* h = image.fileHeader.data();
    if (le16(h) != kBitmapType) {
        LOAD_TRACE("%d:%s,%d,File is not a bitmap.\n", TRACE_AT(kTraceModule));
        return kNotBitmap;
    }
    header.bfSize = le32(h + 2);
    header.bfOffBits = le32(h + 10);
    LOAD_TRACE("%d:%s,%d,bfOffBits=%d,bfSize=%d\n", TRACE_AT(kTraceModule),
               static_cast<int32_t>(header.bfOffBits), static_cast<int32_t>(header.bfSize));
    // The 4 bytes beyond the file header are the least that read_info needs to fetch the info
    // header's own size. The second test keeps bfSize - bfOffBits from wrapping in later unsigned
    // arithmetic.
    if (header.bfOffBits < kFileHeaderSize + 4 || header.bfSize < header.bfOffBits) {
        LOAD_TRACE("%d:%s,%d,Header sizes disagree, bfOffBits=%d,bfSize=%d.\n",
                   TRACE_AT(kTraceModule), static_cast<int32_t>(header.bfOffBits),
                   static_cast<int32_t>(header.bfSize));
        return kHeaderSizesDisagree;
    }
    return 0;
}

// Reads the info header and colour table; fills the size fields of @p image.
int32_t read_info(std::FILE* file, int64_t fileSize, Header& header, BmpImage& image) {
    const uint32_t infoSize = header.bfOffBits - kFileHeaderSize;
    // A block larger than the file could never be filled: no need to allocate it.
    if (static_cast<int64_t>(header.bfOffBits) <= fileSize && !allocate(image.info, infoSize)) {
        LOAD_TRACE("%d:%s,%d,Cannot allocate memory, iInfoSize=%d,iBitsSize=%d\n",
                   TRACE_AT(kTraceModule), static_cast<int32_t>(infoSize),
                   static_cast<int32_t>(header.bfSize - header.bfOffBits));
        return kCannotAllocate;
    }
    // When the allocation was skipped the block is still empty, while infoSize is at least 4, so
    // the size comparison reports the short file before anything is read.
    if (image.info.size() != infoSize ||
        std::fread(image.info.data(), 1, infoSize, file) != infoSize) {
        LOAD_TRACE("%d:%s,%d,Cannot read file.\n", TRACE_AT(kTraceModule));
        return kInfoShort;
    }
    header.headerSize = le32(image.info.data());
    // This check guards the fixed offsets in read_dimensions, which reads up to byte 12 of a core
    // header and byte 20 of an info header. Sizes from 13 to 39 are refused, as is a header that
    // would run past the block.
    const bool known = (header.headerSize == kCoreHeaderSize && infoSize >= kCoreHeaderSize) ||
                       (header.headerSize >= kInfoHeaderMinSize && header.headerSize <= infoSize);
    if (!known) {
        LOAD_TRACE("%d:%s,%d,Header sizes disagree, biSize=%d,iInfoSize=%d.\n",
                   TRACE_AT(kTraceModule), static_cast<int32_t>(header.headerSize),
                   static_cast<int32_t>(infoSize));
        return kHeaderSizesDisagree;
    }
    int32_t result = read_dimensions(image.info, header, image);
    // The order matters: the size check needs the dimensions, and the colour count shifts by
    // cBits, which is only known to lie between 1 and 32 once that check has passed.
    if (result == 0) {
        result = check_picture_size(image, header);
    }
    if (result == 0) {
        set_color_count(header, infoSize, image);
    }
    return result;
}

// Reads the pixel rows and checks where the file ends. Only what the rows need is allocated, and
// only once the file is known to hold them, so a header's sizes never make a huge allocation.
int32_t read_bits(std::FILE* file, int64_t fileSize, const Header& header, BmpImage& image,
                  const LoadProgress& progress) {
    const int64_t pixelBytes = stride_of(image.cBits, image.width) * image.height;
    const int64_t end = static_cast<int64_t>(header.bfOffBits) + pixelBytes;
    // The test uses the file's real size, not bfSize, which may claim more than is there.
    if (end > fileSize) {
        LOAD_TRACE("%d:%s,%d,File read error.\n", TRACE_AT(kTraceModule));
        return kPixelsShort;
    }
    if (!allocate(image.bits, static_cast<uint32_t>(pixelBytes))) {
        LOAD_TRACE("%d:%s,%d,Cannot allocate memory, iInfoSize=%d,iBitsSize=%d\n",
                   TRACE_AT(kTraceModule), static_cast<int32_t>(header.bfOffBits - kFileHeaderSize),
                   static_cast<int32_t>(header.bfSize - header.bfOffBits));
        return kCannotAllocate;
    }
    const size_t want = static_cast<size_t>(pixelBytes);
    for (size_t done = 0; done < want;) {
        // The last step takes only what is left: 10 MiB of rows are read as 4, 4 and 2 MiB.
        const size_t step = std::min(kReadStep, want - done);
        if (std::fread(image.bits.data() + done, 1, step, file) != step) {
            LOAD_TRACE("%d:%s,%d,File read error.\n", TRACE_AT(kTraceModule));
            return kPixelsShort;
        }
        done += step;
        // The callback also runs after the last step, with done equal to the total, and a false
        // answer there still ends the load with kLoadStopped.
        if (progress && !progress(static_cast<int64_t>(done), pixelBytes)) {
            return kLoadStopped;
        }
    }
    // Checked only after the rows are read, so a picture with surplus bytes has already gone
    // through all its progress calls when it is refused.
    if (fileSize > end + kMaxTrailingBytes) {
        LOAD_TRACE("%d:%s,%d,File size error, currentPlace=%d, fileSize=%d.\n",
                   TRACE_AT(kTraceModule), static_cast<int32_t>(end),
                   static_cast<int32_t>(fileSize));
        return kFileSizeError;
    }
    return 0;
}

// The headers and the checks that need no pixels. @p fileSize receives the file's size.
int32_t load_headers(std::FILE* file, BmpImage& image, Header& header, int64_t& fileSize) {
    // The file header is read first: what is not a file (a folder opens on some systems, and its
    // "size" means nothing) cannot be read there; then the size, before anything large is read.
    int32_t result = read_file_header(file, image, header);
    fileSize = file_size(file);
    // The size limit outranks other header failures: an oversized file that is not a bitmap gives
    // kPictureTooLarge, not kNotBitmap. Only a header that could not be read keeps its own code,
    // because the size may then be meaningless.
    if (result != kFileHeaderShort && fileSize > kMaxPictureFileBytes) {
        LOAD_TRACE("%d:%s,%d,Picture too large, fileSize=%lld,largest=%lld.\n",
                   TRACE_AT(kTraceModule), static_cast<long long>(fileSize),
                   static_cast<long long>(kMaxPictureFileBytes));
        return kPictureTooLarge;
    }
    return result == 0 ? read_info(file, fileSize, header, image) : result;
}

int32_t load_open_file(std::FILE* file, BmpImage& image, const LoadProgress& progress) {
    Header header;
    int64_t fileSize = 0;
    const int32_t result = load_headers(file, image, header, fileSize);
    return result == 0 ? read_bits(file, fileSize, header, image, progress) : result;
}

}  // namespace

int32_t image_load_file(BmpImage& image, const char* fileName) {
    return image_load_file(image, fileName, LoadProgress());
}

int32_t image_load_file(BmpImage& image, const char* fileName, const LoadProgress& progress) {
    std::FILE* file = fileName != nullptr ? files::open_read_stream(fileName) : nullptr;
    if (file == nullptr) {
        return kCannotOpen;
    }
    // The load fills a separate record that is moved over the caller's only on success. A failed
    // or stopped load therefore leaves the caller's picture untouched.
    BmpImage loaded;
    const int32_t result = load_open_file(file, loaded, progress);
    std::fclose(file);
    if (result == 0) {
        image = std::move(loaded);
    }
    return result;
}

int32_t image_read_size(const char* fileName, int32_t& width, int32_t& height) {
    std::FILE* file = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
    if (file == nullptr) {
        return kCannotOpen;
    }
    BmpImage image;
    Header header;
    int64_t fileSize = 0;
    // The flag belongs to the thread, so loads running on other threads at the same time keep
    // their trace lines. It has to be cleared before returning, or later loads on this thread
    // would be silent.
    quietLoad = true;
    const int32_t result = load_headers(file, image, header, fileSize);
    quietLoad = false;
    std::fclose(file);
    if (result == 0) {
        width = image.width;
        height = image.height;
    }
    return result;
}

std::string image_load_problem(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        return "no file name";
    }
    // The file's own reason comes first, since it says more than the loader's kCannotOpen would.
    if (std::string problem = files::read_problem(fileName); !problem.empty()) {
        return problem;
    }
    BmpImage image;
    return image_load_problem(fileName, image_load_file(image, fileName));
}

std::string image_load_problem(const char* fileName, int32_t code) {
    switch (code) {
        case 0:
            return "";
        case kCannotOpen:
            if (fileName == nullptr || *fileName == '\0') {
                return "no file name";
            }
            // The file is looked up again now, after the load. If its state has changed meanwhile
            // and no problem is found any more, the general words below are used.
            if (std::string problem = files::read_problem(fileName); !problem.empty()) {
                return problem;
            }
            return "cannot be opened";
        case kPictureTooLarge:
            return "larger than " + std::to_string(kMaxPictureFileBytes >> 20) + " MiB (" +
                   std::to_string(kMaxPictureFileBytes) +
                   " bytes), the largest picture the tool takes";
        case kFileHeaderShort:
        case kNotBitmap:
            return "not a BMP picture";
        case kCannotAllocate:
            return "not enough memory for the picture";
        case kHeaderSizesDisagree:
            return "a damaged BMP picture: its header sizes disagree";
        case kBadPictureSize:
            return "a damaged BMP picture: its width, height or bits per pixel are out of range";
        case kInfoShort:
            return "a damaged BMP picture: its header is cut short";
        case kCompressed:
            return "a compressed BMP picture: only uncompressed ones can be printed; make an "
                   "uncompressed one, for instance with ImageMagick: convert in.bmp BMP3:name.bmp";
        case kPixelsShort:
            return "a damaged BMP picture: the file ends before its last pixel row";
        case kFileSizeError:
            return "a damaged BMP picture: more bytes follow its pixel rows than it announces";
        // Codes without words of their own end here, kLoadStopped among them.
        default:
            break;
    }
    return "not a picture that can be read";
}

// Finds the stored row and the byte that holds the pixel, then either copies the colour from there
// or takes an index from it and follows that into the colour table. The bounds are checked before
// any offset is computed, the column before the row, so a place outside in both directions gives
// kColumnOutside. On failure the colour is not written.
int32_t image_get_pixel(const BmpImage& image, int32_t row, int32_t column,
                        std::span<uint8_t, 4> color) {
    if (column < 0 || column >= image.width) {
        return kColumnOutside;
    }
    if (row < 0 || row >= image.height) {
        return kRowOutside;
    }
    const int32_t cBits = image.cBits;
    if (cBits != 1 && cBits != 4 && cBits != 8 && cBits != 24 && cBits != 32) {
        trace_printf("%d:%s,%d,imageGetPixel error, pImage->cBits=%d\n", TRACE_AT(kTraceModule),
                     cBits);
        return kBitsNotReadable;
    }
    const int64_t stride = stride_of(cBits, image.width);
    if (stride * image.height > static_cast<int64_t>(image.bits.size())) {
        return kBitsNotReadable;  // a record not filled by image_load_file
    }
    const int64_t bitOffset = static_cast<int64_t>(column) * cBits;
    // In a bottom-up picture of 100 rows, row 0 is the last stored row, 99. A top-down picture
    // needs no turning.
    const int64_t stored = image.topDown ? row : image.height - 1 - row;
    const uint8_t* pixel = image.bits.data() + stride * stored + bitOffset / 8;
    if (cBits >= 24) {
        color[0] = pixel[0];
        color[1] = pixel[1];
        color[2] = pixel[2];
        // The fourth byte of a 32-bit pixel is not passed on, so both depths give the same layout.
        color[3] = 0;
        return 0;
    }
    // 1, 4 and 8 bits: the first pixel sits in the most significant bits of its byte.
    const int shift = static_cast<int>(bitOffset % 8);
    // With 4 bits, column 3 starts at bit 12: byte 1, shift 4. A byte of 0xA7 becomes 0xA70, the
    // mask drops the neighbour's bits and leaves 0x70, and the shift right by 4 gives index 7.
    const uint32_t index = (static_cast<uint32_t>(pixel[0] << shift) & 0xFFu) >> (8 - cBits);
    const bool core = image.info.size() >= 4 && le32(image.info.data()) == kCoreHeaderSize;
    const size_t entrySize = core ? 3 : 4;
    // The table starts right after the info header, whose size is the block's first value. Index 5
    // behind a 40-byte header is at 40 + 5 * 4 = 60.
    const size_t entry = (image.info.size() >= 4 ? le32(image.info.data()) : 0) + index * entrySize;
    // The second test covers records whose colorCount and info block do not agree, so that no read
    // passes the block's end.
    if (index >= static_cast<uint32_t>(image.colorCount) || entry + entrySize > image.info.size()) {
        return kIndexBeyondTable;
    }
    color[0] = image.info[entry];
    color[1] = image.info[entry + 1];
    color[2] = image.info[entry + 2];
    color[3] = core ? 0 : image.info[entry + 3];
    return 0;
}

bool pixels_always_readable(const BmpImage& image) {
    if (image.cBits == 24 || image.cBits == 32) {
        return true;
    }
    // Depths such as 16 load without error but have no lookup in image_get_pixel, so the answer
    // for them is false.
    if (image.cBits != 1 && image.cBits != 4 && image.cBits != 8) {
        return false;
    }
    // All possible indexes need an entry, used or not: an 8-bit picture with only 16 colours in
    // its table gives false, even if its pixels stay below 16.
    const int64_t indexes = int64_t{1} << image.cBits;
    const bool core = image.info.size() >= 4 && le32(image.info.data()) == kCoreHeaderSize;
    const int64_t tableEnd =
        (image.info.size() >= 4 ? le32(image.info.data()) : 0) + indexes * (core ? 3 : 4);
    return image.colorCount >= indexes && tableEnd <= static_cast<int64_t>(image.info.size());
}

// The dimensions are kept. Since the pixel block is then smaller than they require,
// image_get_pixel answers kBitsNotReadable for places inside the old picture.
void image_free(BmpImage& image) {
    image.bits = {};
    image.info = {};
}

bool is_black_dot(std::span<const uint8_t, 4> color) {
    const double blue = color[0];
    const double green = color[1];
    const double red = color[2];
    // The red and green terms are added first; the order decides greys near the threshold.
    const double redAndGreen = 0.28965 * red + 0.60581 * green;
    const double sum = redAndGreen + 0.10454 * blue;
    const int grey = static_cast<int>(sum);
    // Grey 127 gives 2 * 128 = 256 and is black; grey 128 gives 254 and is blank. Pure red (73)
    // and pure blue (26) print, pure green (154) does not.
    return 2 * (255 - grey) > 255;
}

}  // namespace k40::imaging
