/*
 * Converts BMP pictures into one resource file for the printer's flash: an optional lead, an index
 * of addresses, then one block per picture with a header and a bitmap in bands of 8 rows. The
 * parts written first depend on what comes later, so they are reserved with filler bytes and
 * overwritten by seeking back once lengths and positions are known. The stream's position links
 * the pictures: each starts where the previous one ended. All writing goes to a partial file
 * beside the destination, which replaces it only when everything has succeeded.
 */
#include "imaging/flash_resources.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "download/flash_map.h"
#include "files/file_io.h"
#include "files/partial_files.h"
#include "trace/trace.h"

namespace k40::imaging {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "image2FlashFmt.cpp";
namespace {

using trace::trace_err_printf;
using trace::trace_printf;

// The new form is an AP2 file for the last section of flash; its lead is the AP2 header.
constexpr long kNewFormLeadSize = download::kAp2HeaderSize;
// One 4-byte address for each possible picture. The index has this size however few pictures there
// are, and entries without a picture keep their 0xFF filler.
constexpr size_t kIndexSize = 4 * kMaxPictures;
constexpr size_t kPicHeaderSize = 32;
constexpr size_t kPicHeaderWritten = 20;  // the rest of the header stays zero
constexpr int32_t kBitmapAlignment = 16;
constexpr int kMaxTemporaryAttempts = 100;

void put_le16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void put_le32(uint8_t* p, uint32_t value) {
    // The low half goes first; put_le16 drops the bits above 16 by itself.
    put_le16(p, value);
    put_le16(p + 2, value >> 16);
}

bool write_bytes(std::FILE* file, const uint8_t* bytes, size_t count) {
    // Zero bytes count as written without calling fwrite, as happens when a bitmap needs no
    // padding.
    if (count == 0 || std::fwrite(bytes, 1, count, file) == count) {
        return true;
    }
    trace_err_printf("%d:%s,%d,cannot write file\n", TRACE_AT(kTraceModule));
    return false;
}

bool write_filled(std::FILE* file, uint8_t value, size_t count) {
    const std::vector<uint8_t> bytes(count, value);
    return write_bytes(file, bytes.data(), count);
}

bool seek_to(std::FILE* file, long offset) {
    if (std::fseek(file, offset, SEEK_SET) == 0) {
        return true;
    }
    trace_err_printf("cannot fseek\n");
    return false;
}

// One band of 8 rows, one byte per stored column; bit 7 is the band's top row.
int32_t band_bytes(const BmpImage& image, int32_t band, std::vector<uint8_t>& out) {
    for (size_t x = 0; x < out.size(); ++x) {
        uint8_t byte = 0;
        for (int32_t k = 0; k < 8; ++k) {
            // The shift comes before the test for missing rows, so that those still take up their
            // bit and the rows above them stay in place.
            byte = static_cast<uint8_t>(byte << 1);
            const int32_t row = 8 * band + k;
            if (row >= image.height) {
                continue;  // below the picture: white
            }
            PixelColor color{};
            const int32_t result = image_get_pixel(image, row, static_cast<int32_t>(x), color);
            if (result != 0) {
                trace_err_printf("%d:%s,%d,imageGetPixel error, nRtn=%d,row=%d,index=%d\n",
                                 TRACE_AT(kTraceModule), result, row, static_cast<int32_t>(x));
                return result;
            }
            byte = static_cast<uint8_t>(byte | (is_black_dot(color) ? 1 : 0));
        }
        out[x] = byte;
    }
    return 0;
}

void fill_pic_header(uint8_t* header, uint32_t length, const BmpImage& image) {
    static const uint8_t kPicTag[4] = {'P', 'I', 'C', 0};
    std::fill_n(header, kPicHeaderSize, 0);
    std::copy_n(kPicTag, 4, header);
    put_le16(header + 4, 0x0030);
    put_le32(header + 8, length);
    // The width is cut to the same limit as the bands in fill_bits_from_image_for_download_fmt;
    // the two must agree, or the stored width would not match the bytes per band.
    put_le16(header + 12, static_cast<uint32_t>(std::min(image.width, kMaxStoredWidth)));
    put_le16(header + 14, static_cast<uint32_t>(image.height) & 0xFFFF);
}

// Writes the block's header at @p begin and its index entry, then returns to @p end.
int32_t fill_header_and_index(std::FILE* file, ResourceForm form, int32_t index, long begin,
                              long end, uint32_t length, const BmpImage& image) {
    uint8_t header[kPicHeaderSize];
    fill_pic_header(header, length, image);
    const bool isNew = form == ResourceForm::New;
    const long entryAt = (isNew ? kNewFormLeadSize : 0) + 4L * index;
    // An address is the flash base plus the block's offset in the flash contents. The new form's
    // lead is not part of these contents and is taken off again: the first picture, right after
    // lead and index, gets kLastSectionAddress + kIndexSize.
    const uint32_t address =
        isNew ? download::kLastSectionAddress + static_cast<uint32_t>(begin - kNewFormLeadSize)
              : download::kPictureAddress + static_cast<uint32_t>(begin);
    uint8_t entry[4];
    put_le32(entry, address);
    if (!seek_to(file, begin)) {
        return kSeekFailed;
    }
    // The rest of the header's 32 bytes already holds the zeros that append_picture wrote when it
    // reserved the space.
    if (!write_bytes(file, header, kPicHeaderWritten)) {
        return kWriteFailed;
    }
    if (!seek_to(file, entryAt)) {
        return kSeekFailed;
    }
    if (!write_bytes(file, entry, sizeof entry)) {
        return kWriteFailed;
    }
    // Going back to the end is essential, as the next picture takes its start from the stream's
    // position.
    return seek_to(file, end) ? 0 : kSeekFailed;
}

// A new file beside @p destPath, created exclusively so that nothing else is overwritten.
std::FILE* create_temporary(const std::string& destPath, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
        // Counting up on each try gives a new name, so a leftover file with the same name costs
        // only one attempt. The counter is atomic because several threads may create files at
        // once.
        tempPath = files::partial_file_name(destPath, counter++);
        const int fd = files::open_file(tempPath, files::OpenMode::CreateNew, 0666);
        if (fd >= 0) {
            std::FILE* file = files::open_stream(fd);
            if (file == nullptr) {
                files::close_file(fd);
                files::remove_file(tempPath);
            }
            return file;
        }
        // Any other error would come back with the next name too, so the search ends and errno
        // tells the caller the reason.
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

// New form: the signature, the address and the length of everything after the first 32 bytes.
int32_t write_new_form_lead(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        trace_err_printf("cannot fseek\n");
        return kSeekFailed;
    }
    const long size = std::ftell(file);
    uint8_t lead[12];
    put_le32(lead, download::kAp2Magic);
    put_le32(lead + 4, download::kLastSectionAddress);
    put_le32(lead + 8, static_cast<uint32_t>(size - kNewFormLeadSize));
    if (size < 0 || !seek_to(file, 0)) {
        return kSeekFailed;
    }
    return write_bytes(file, lead, sizeof lead) ? 0 : kWriteFailed;
}

int32_t append_picture(std::FILE* file, const char* sourceName, ResourceForm form, int32_t index,
                       const LoadProgress& loading);

int32_t write_resource(std::FILE* file, std::span<const std::string> sources, ResourceForm form,
                       const ResourceProgress& progress, int32_t& failed) {
    if (form == ResourceForm::New && !write_filled(file, 0xFF, kNewFormLeadSize)) {
        return kWriteFailed;
    }
    if (!write_filled(file, 0xFF, kIndexSize)) {
        return kWriteFailed;
    }
    const auto total = static_cast<int32_t>(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        const auto done = static_cast<int32_t>(i);
        // A large picture is read in steps: Stop is asked between them (not after the last).
        const LoadProgress loading = [&](int64_t read, int64_t all) {
            // After the last read step the answer is always to go on, because the progress call
            // that follows the finished picture asks anyway. The count passed here is that of
            // pictures already complete.
            return read >= all || progress(done, total);
        };
        const int32_t result = append_picture(file, sources[i].c_str(), form, done,
                                              progress ? loading : LoadProgress());
        // A stop is not the fault of a source, so the failed index stays unset and no error is
        // traced.
        if (result == kGenerationStopped) {
            return result;
        }
        if (result < 0) {
            trace_printf("%d:%s,%d,appendImageAndWriteBack error, nRtn=%d\n",
                         TRACE_AT(kTraceModule), result);
            failed = done;
            return result;
        }
        // This is asked after the last picture too, so a stop can still discard a file whose
        // pictures are all written.
        if (progress && !progress(static_cast<int32_t>(i) + 1, total)) {
            return kGenerationStopped;
        }
    }
    return form == ResourceForm::New ? write_new_form_lead(file) : 0;
}

// Flushes the finished file to disk and closes it. @return true when all of it was written.
bool close_durably(std::FILE* file) {
    // fflush hands the buffered bytes to the system before they are synced to disk. The close
    // below runs even when this fails, so that the stream is released either way.
    const bool flushed = std::fflush(file) == 0 && files::sync_stream(file);
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) {
        trace_err_printf("%d:%s,%d,cannot write file\n", TRACE_AT(kTraceModule));
    }
    return flushed && closed;
}

}  // namespace

// Checks the count, clears out old partial files, writes the new file under a partial name and
// renames it at the end. A failure leaves the destination as it was, and errno is set again before
// returning so that cleaning up does not hide the cause.
int32_t append_images_and_write_back(const char* destPath, std::span<const std::string> sources,
                                     ResourceForm form, const ResourceProgress& progress,
                                     int32_t* failed) {
    int32_t failedSource = -1;
    const std::string dest = destPath != nullptr ? destPath : "";
    if (sources.size() > static_cast<size_t>(kMaxPictures)) {
        trace_err_printf("%d:%s,%d,too many pictures, count=%d\n", TRACE_AT(kTraceModule),
                         static_cast<int32_t>(sources.size()));
        return kTooManyPictures;
    }
    std::string tempPath;
    if (!dest.empty()) {
        files::remove_stale_partial_files(dest);  // those of runs that were killed
    }
    std::FILE* file = dest.empty() ? nullptr : create_temporary(dest, tempPath);
    if (file == nullptr) {
        const int error = errno;
        trace_err_printf("%d:%s,%d,cannot open file<%s>\n", TRACE_AT(kTraceModule), dest.c_str());
        errno = error;  // the caller tells the user why
        return kCannotCreate;
    }
    int32_t result = write_resource(file, sources, form, progress, failedSource);
    // Saved at once, since closing and removing the file below may change errno.
    int error = errno;
    if (failed != nullptr) {
        *failed = failedSource;
    }
    if (result != 0) {
        // A file that is about to be removed needs no sync to disk.
        std::fclose(file);
    } else if (!close_durably(file)) {
        error = errno;
        result = kWriteFailed;
    } else if (!files::replace_file(tempPath, dest)) {
        error = errno;
        trace_err_printf("%d:%s,%d,cannot rename file<%s>\n", TRACE_AT(kTraceModule), dest.c_str());
        result = kCannotReplace;
    }
    if (result != 0) {
        files::remove_file(tempPath);
    }
    errno = error;
    return result;
}

int32_t append_image_and_write_back(std::FILE* file, const char* sourceName, ResourceForm form,
                                    int32_t index) {
    return append_picture(file, sourceName, form, index, {});
}

int64_t picture_block_size(int32_t width, int32_t height) {
    // 100 columns, if within kMaxStoredWidth, and 20 rows take 3 bands, so 300 bytes, rounded up
    // to 304; with the header the block has 336. This must match what append_picture writes.
    const int64_t bitmap = int64_t{std::min(width, kMaxStoredWidth)} * ((int64_t{height} + 7) / 8);
    return static_cast<int64_t>(kPicHeaderSize) +
           (bitmap + kBitmapAlignment - 1) / kBitmapAlignment * kBitmapAlignment;
}

int64_t resource_lead_size(ResourceForm form) {
    return (form == ResourceForm::New ? kNewFormLeadSize : 0) + static_cast<int64_t>(kIndexSize);
}

int64_t resource_size_limit(ResourceForm form) {
    return form == ResourceForm::New ? kNewFormSizeLimit : kOldFormSizeLimit;
}

namespace {

// append_image_and_write_back, telling @p loading while the picture is read (it may stop the work).
int32_t append_picture(std::FILE* file, const char* sourceName, ResourceForm form, int32_t index,
                       const LoadProgress& loading) {
    // The index decides where the address entry is written, so a value out of range would
    // overwrite bytes outside the index.
    if (index < 0 || index >= kMaxPictures) {
        return kTooManyPictures;
    }
    const long begin = std::ftell(file);
    if (begin < 0) {
        trace_err_printf("cannot fseek\n");
        return kSeekFailed;
    }
    // Space for the header is reserved first, because its length field is known only after the
    // bitmap is written.
    if (!write_filled(file, 0x00, kPicHeaderSize)) {
        return kWriteFailed;
    }
    BmpImage image;
    const int32_t loaded = image_load_file(image, sourceName, loading);
    if (loaded == kLoadStopped) {
        return kGenerationStopped;
    }
    if (loaded != 0) {
        trace_err_printf("%d:%s,%d,after imageLoadFile, nRtn=%d,szFileName=<%s>\n",
                         TRACE_AT(kTraceModule), loaded, sourceName != nullptr ? sourceName : "");
        return kSourceNotLoaded;
    }
    const int32_t length = fill_bits_from_image_for_download_fmt(image, file);
    if (length <= 0) {
        trace_err_printf("%d:%s,%d,fillBitsFromImageForDownloadFmt error, return %d\n",
                         TRACE_AT(kTraceModule), length);
        return length < 0 ? length : kPictureEmpty;
    }
    const long end = std::ftell(file);
    trace_printf("%d:%s,%d,<whichPic,imageBegin,imageEnd>=<%d,0x%x,0x%x><%s>\n",
                 TRACE_AT(kTraceModule), index, static_cast<unsigned>(begin),
                 static_cast<unsigned>(end), sourceName);
    const int32_t result =
        fill_header_and_index(file, form, index, begin, end, static_cast<uint32_t>(length), image);
    image_free(image);
    // The limit itself is already too much: a file that ends exactly there is refused. The block
    // has been written by then, and it is up to the caller to discard the file.
    if (result == 0 && end >= resource_size_limit(form)) {
        return kSizeLimit;
    }
    return result;
}

}  // namespace

int32_t fill_bits_from_image_for_download_fmt(const BmpImage& image, std::FILE* file) {
    if (image.width <= 0 || image.height <= 0) {
        return kPictureEmpty;
    }
    // The buffer's size sets how many columns band_bytes reads, so columns beyond kMaxStoredWidth
    // are cut off on the right.
    std::vector<uint8_t> band(static_cast<size_t>(std::min(image.width, kMaxStoredWidth)));
    // Rounds up without adding to the height first, which could overflow for a height near
    // INT32_MAX. 20 rows give 2 full bands and 1 partial one.
    const int32_t bands = image.height / 8 + (image.height % 8 != 0 ? 1 : 0);
    int64_t written = 0;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t result = band_bytes(image, b, band);
        if (result != 0) {
            return result;
        }
        if (!write_bytes(file, band.data(), band.size())) {
            return kWriteFailed;
        }
        written += static_cast<int64_t>(band.size());
    }
    // The outer remainder turns a padding of 16 into 0: 300 bytes need 4 more, 304 need none.
    const auto padding =
        static_cast<size_t>((kBitmapAlignment - written % kBitmapAlignment) % kBitmapAlignment);
    if (!write_filled(file, 0x00, padding)) {
        return kWriteFailed;
    }
    written += static_cast<int64_t>(padding);
    return written > INT32_MAX ? kSizeLimit : static_cast<int32_t>(written);
}

}  // namespace k40::imaging
