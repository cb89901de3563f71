/*
 * Converts a BMP picture into raster commands and offers them as hex text, as paper rows or as
 * bytes for the printer. PictureCommands::build loads the picture and tests its pixels; the other
 * methods then compute a line, row or command on demand from the kept image, so build comes first.
 * Text and paper keep separate results because they accept different margins. image_row_to_dots is
 * shared by all outputs, which keeps their dots alike. Printing runs from check_picture_print
 * through send_picture to send_raster_commands, which opens with ENQ and closes with EOT.
 */
#include "imaging/raster_commands.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "protocol/transactions.h"
#include "serial/com_port.h"
#include "trace/assertion.h"
#include "trace/trace.h"

namespace k40::imaging {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "imageK40.cpp";
namespace {

using trace::show_message;
using trace::trace_printf;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kRasterCommand = 'X';
constexpr uint8_t kModeNormal = '1';
constexpr uint8_t kModeDouble = '4';
constexpr size_t kSeparatorHyphens = 97;

// The separate declaration carries the format attribute, which lets the compiler check the
// arguments against the format string.
std::string format_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures and uses up its argument list, so it works on a copy and
    // leaves args for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(needed > 0 ? static_cast<size_t>(needed) + 1 : 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // Drops the byte reserved for the terminator. If measuring fails, the text is that one byte
    // alone and the result is empty.
    text.pop_back();
    return text;
}

const char* name_or_empty(const char* fileName) {
    return fileName != nullptr ? fileName : "";
}

int32_t max_dots(bool doubleSize) {
    return doubleSize ? kMaxDotsDouble : kMaxDotsNormal;
}

// Dots of one row, N = min(D, width + m); 0 when the margin leaves no picture or overflows.
int32_t dots_per_row(int32_t maxDots, const BmpImage& image, int32_t margin) {
    // Widened before adding, so a large margin cannot overflow. A width of 100 with margin -20
    // gives 80 dots: the margin cuts 20 columns off the left.
    const int64_t sum = static_cast<int64_t>(image.width) + margin;
    if (sum <= 0 || sum > INT32_MAX) {
        return 0;
    }
    return static_cast<int32_t>(std::min<int64_t>(maxDots, sum));
}

void append_hex_line(std::string& text, const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        // Each byte becomes two digits and a blank, 0x1B giving "1B ". The line length arithmetic
        // further down depends on these three characters.
        const char item[3] = {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0x0F], ' '};
        text.append(item, sizeof item);
    }
}

// Lines of one command's text: the "part" separator, the header, then one a row.
constexpr int64_t kLinesPerCommand = 2 + kRowsPerCommand;

// The file's size and modification time, to tell whether it changed since it was loaded.
std::string file_stamp(const char* fileName) {
    // The error_code overloads report failure without throwing. A file that cannot be examined
    // gets an empty stamp, which madeFrom treats as no match.
    std::error_code error;
    const std::filesystem::path path(name_or_empty(fileName));
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return {};
    }
    const auto time = std::filesystem::last_write_time(path, error);
    if (error) {
        return {};
    }
    return std::to_string(size) + "/" + std::to_string(time.time_since_epoch().count());
}

}  // namespace

int32_t image_row_to_dots(int32_t maxDots, std::span<uint8_t> out, const BmpImage& image,
                          int32_t row, int32_t margin) {
    const int32_t dots = dots_per_row(maxDots, image, margin);
    if (dots <= 0) {
        return kMarginNotValid;
    }
    const int32_t rowBytes = (dots + 7) / 8;
    if (out.size() < static_cast<size_t>(rowBytes)) {
        return kDotBufferTooSmall;
    }
    // The loop below only sets black bits, so whatever the caller's buffer held must be cleared
    // first.
    std::fill_n(out.begin(), rowBytes, 0);
    // Runs over whole bytes, not just the dots. A 10-pixel row without margin takes 2 bytes, and
    // its last 6 dots fall outside the picture and stay white.
    for (int32_t i = 0; i < 8 * rowBytes; ++i) {
        // A margin of 8 puts column 0 at dot 8; a margin of -20 puts column 20 at dot 0.
        const int64_t column = static_cast<int64_t>(i) - margin;
        if (column < 0 || column >= image.width) {
            continue;  // white
        }
        PixelColor color{};
        const int32_t result = image_get_pixel(image, row, static_cast<int32_t>(column), color);
        if (result != 0) {
            trace_printf("%d:%s,%d,imageGetPixel error, nRtn=%d,row=%d,index=%d\n",
                         TRACE_AT(kTraceModule), result, row, i);
            // The message is shown here, so callers that get a pixel code need not show another.
            show_message("imageGetPixel error");
            return result;
        }
        if (is_black_dot(color)) {
            out[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    }
    return rowBytes;
}

int32_t image_raster_command(const BmpImage& image, bool doubleSize, int32_t margin,
                             int32_t firstRow, std::vector<uint8_t>& command) {
    if (firstRow < 0 || firstRow >= image.height) {
        return kRowOutside;
    }
    const int32_t maxDots = max_dots(doubleSize);
    const int32_t dots = dots_per_row(maxDots, image, margin);
    if (dots <= 0) {
        return kMarginNotValid;
    }
    const int32_t rowBytes = (dots + 7) / 8;
    // The last command takes the rows that are left, so it may be shorter than the others.
    const int32_t rows = std::min(kRowsPerCommand, image.height - firstRow);
    command.assign(kRasterHeaderSize + static_cast<size_t>(rows * rowBytes), 0);
    command[0] = kEsc;
    command[1] = kRasterCommand;
    command[2] = doubleSize ? kModeDouble : kModeNormal;
    command[3] = static_cast<uint8_t>(rowBytes);
    command[4] = static_cast<uint8_t>(rows);
    for (int32_t r = 0; r < rows; ++r) {
        const auto out = std::span<uint8_t>(command).subspan(
            kRasterHeaderSize + static_cast<size_t>(r * rowBytes), static_cast<size_t>(rowBytes));
        // A failing row ends the work with the command only partly filled, so the caller must not
        // use it after a negative result.
        const int32_t result = image_row_to_dots(maxDots, out, image, firstRow + r, margin);
        if (result < 0) {
            return result;
        }
    }
    return static_cast<int32_t>(command.size());
}

int32_t PictureCommands::build(const char* fileName, bool doubleSize, int32_t margin,
                               const WorkProgress& progress) {
    *this = PictureCommands();
    doubleSize_ = doubleSize;
    margin_ = margin;
    // The text takes margins from 0 up to below the line width, while the paper also takes a
    // negative margin that leaves some of the picture. With margin -20 and width 100 the text is
    // only a failure line, yet the picture can be printed. Loading therefore goes on after a bad
    // text margin.
    const bool textMargin = margin >= 0 && margin < max_dots(doubleSize);
    if (!textMargin) {
        failureLine_ = format_line("%d:%s,%d,LeftMargin not valid", TRACE_AT(kTraceModule));
        textResult_ = kMarginNotValid;
    }
    BmpImage image;
    bool stopped = false;
    // Loading is the first half of the work when every pixel must be read after it.
    const LoadProgress loading = [&](int64_t done, int64_t total) {
        // Loading reports 0 to 500 and the pixel check goes on from 500 towards 1000. The lower
        // bound of 1 avoids dividing by an unknown total of 0.
        stopped =
            progress && !progress(static_cast<int32_t>(done * 500 / std::max<int64_t>(total, 1)));
        return !stopped;
    };
    fileName_ = name_or_empty(fileName);
    // Stamped before loading: if the file changes while it is read, the stamp is already out of
    // date and madeFrom asks for a new build.
    fileStamp_ = file_stamp(fileName);
    loadResult_ = image_load_file(image, fileName, loading);
    // Tested before the load result, because a stop requested by the user is not a load failure.
    // The reset leaves nothing of the stopped build behind.
    if (stopped) {
        *this = PictureCommands();
        return kLoadStopped;
    }
    if (loadResult_ != 0) {
        if (textMargin) {
            failureLine_ =
                format_line("%d:%s,%d,after imageLoadFile, nRtn=%d,szFileName=<%s>",
                            TRACE_AT(kTraceModule), loadResult_, name_or_empty(fileName));
            textResult_ = kImageNotLoaded;
        }
        return textResult_;
    }
    image_ = std::move(image);
    paperResult_ = dots_per_row(max_dots(doubleSize), image_, margin) > 0 ? 0 : kMarginNotValid;
    int32_t failedRow = image_.height;
    const int32_t checked = paperResult_ == 0 ? checkPixels(image_.height, progress, failedRow) : 0;
    if (checked == kLoadStopped) {
        *this = PictureCommands();
        return kLoadStopped;
    }
    if (checked != 0) {
        paperResult_ = checked;
    }
    if (textMargin) {
        textResult_ = checked;
        // After an unreadable pixel the text keeps only the whole commands before it. If a command
        // held 10 rows, a failure in row 25 would keep 20 rows.
        textRows_ = checked == 0 ? image_.height : failedRow / kRowsPerCommand * kRowsPerCommand;
    }
    return textResult_;
}

// Reads every pixel that the commands need, unless none can fail. @return 0, kLoadStopped, or
// the code of the first pixel that cannot be read (its row in @p failedRow).
int32_t PictureCommands::checkPixels(int32_t rows, const WorkProgress& progress,
                                     int32_t& failedRow) {
    if (pixels_always_readable(image_)) {
        return 0;
    }
    // Scratch space: the dots are thrown away and only the result code counts. This pass lets
    // later methods convert rows without reporting pixel errors.
    std::array<uint8_t, kMaxRowBytes> dots{};
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t result = image_row_to_dots(max_dots(doubleSize_), dots, image_, row, margin_);
        if (result < 0) {
            failedRow = row;
            return result;
        }
        // Asked once per command's worth of rows, which keeps the callback cheap. The value stays
        // below 1000 because row is less than rows.
        if (progress && row % kRowsPerCommand == 0 &&
            !progress(500 + static_cast<int32_t>(int64_t{row} * 500 / rows))) {
            return kLoadStopped;
        }
    }
    return 0;
}

int64_t PictureCommands::lineCount() const {
    if (!failureLine_.empty()) {
        return 1;
    }
    // Rounded up, so a partly filled command counts. Each command adds a separator and a header to
    // its rows; a picture of one row has 3 lines.
    const int64_t commands = (textRows_ + kRowsPerCommand - 1) / kRowsPerCommand;
    return textResult_ == 0 || textRows_ > 0 ? textRows_ + 2 * commands : 0;
}

std::string PictureCommands::rowLine(int32_t row) const {
    std::array<uint8_t, kMaxRowBytes> dots{};
    const int32_t n = image_row_to_dots(max_dots(doubleSize_), dots, image_, row, margin_);
    std::string text;
    // A negative result gives an empty line, not an error.
    append_hex_line(text, dots.data(), n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// Characters of the separator and the header lines, each with its line end.
constexpr int64_t kSeparatorChars = 5 + kSeparatorHyphens + 1;
// Five header bytes at three characters each and a line end make 16 characters; the separator
// above takes 5 + 97 + 1 = 103.
constexpr int64_t kHeaderChars = 3 * kRasterHeaderSize + 1;

// A full row of 48 bytes takes 3 * 48 + 1 = 145 characters. Line ends count as one character here,
// whereas image_command_text writes two for picture lines, so these offsets do not fit its text.
int64_t PictureCommands::rowLineLength() const {
    const int32_t dots = dots_per_row(max_dots(doubleSize_), image_, margin_);
    return 3 * int64_t{(std::max(dots, 0) + 7) / 8} + 1;
}

// Computes where a line starts without building the text, which works because all rows of a
// picture are equally long. An index equal to lineCount gives the length of the whole text.
int64_t PictureCommands::textOffset(int64_t index) const {
    index = std::clamp<int64_t>(index, 0, lineCount());
    if (!failureLine_.empty()) {
        return index == 0 ? 0 : static_cast<int64_t>(failureLine_.size()) + 1;
    }
    const int64_t row = rowLineLength();
    const int64_t command = kSeparatorChars + kHeaderChars + kRowsPerCommand * row;
    const int64_t within = index % kLinesPerCommand;
    const int64_t before = within == 0   ? 0
                           : within == 1 ? kSeparatorChars
                                         : kSeparatorChars + kHeaderChars + (within - 2) * row;
    return index / kLinesPerCommand * command + before;
}

int64_t PictureCommands::lineAtOffset(int64_t offset) const {
    const int64_t last = std::max<int64_t>(lineCount() - 1, 0);
    if (!failureLine_.empty() || offset <= 0) {
        return 0;
    }
    const int64_t row = rowLineLength();
    const int64_t command = kSeparatorChars + kHeaderChars + kRowsPerCommand * row;
    const int64_t rest = offset % command;
    const int64_t within = rest < kSeparatorChars ? 0
                           : rest < kSeparatorChars + kHeaderChars
                               ? 1
                               : 2 + (rest - kSeparatorChars - kHeaderChars) / row;
    // The arithmetic assumes full commands, so offsets past the end of the text are held at the
    // last line.
    return std::min(last, offset / command * kLinesPerCommand + within);
}

std::string PictureCommands::line(int64_t index) const {
    if (!failureLine_.empty()) {
        return index == 0 ? failureLine_ : std::string();
    }
    if (index < 0 || index >= lineCount()) {
        return {};
    }
    // The division comes first on purpose: it finds the command, and the product is the picture
    // row that command starts with.
    const auto first = static_cast<int32_t>(index / kLinesPerCommand * kRowsPerCommand);
    const auto within = static_cast<int32_t>(index % kLinesPerCommand);
    if (within == 0) {
        return "part " + std::string(kSeparatorHyphens, '-');
    }
    if (within > 1) {
        return rowLine(first + within - 2);
    }
    const int32_t dots = dots_per_row(max_dots(doubleSize_), image_, margin_);
    // Must match the header that image_raster_command writes, or the text would differ from what
    // is printed.
    const uint8_t header[kRasterHeaderSize] = {
        kEsc, kRasterCommand, doubleSize_ ? kModeDouble : kModeNormal,
        static_cast<uint8_t>((dots + 7) / 8),
        static_cast<uint8_t>(std::min(kRowsPerCommand, textRows_ - first))};
    std::string text;
    append_hex_line(text, header, sizeof header);
    return text;
}

int32_t PictureCommands::paperHeight() const {
    return paperResult_ == 0 ? image_.height * (doubleSize_ ? 2 : 1) : 0;
}

void PictureCommands::paperRow(int32_t y, std::span<uint8_t, kPaperLineDots> line) const {
    // Cleared before the range test, so a row outside the paper comes back white.
    std::fill(line.begin(), line.end(), 0);
    const int scale = doubleSize_ ? 2 : 1;
    if (y < 0 || y >= paperHeight()) {
        return;
    }
    std::array<uint8_t, kMaxRowBytes> dots{};
    // In double size two paper rows share one picture row: y 6 and 7 both read row 3.
    const int32_t n = image_row_to_dots(max_dots(doubleSize_), dots, image_, y / scale, margin_);
    if (n > 0) {
        draw_raster_row(scale, dots.data(), static_cast<size_t>(n), line);
    }
}

int32_t image_command_text(const char* fileName, std::string& text, bool doubleSize,
                           int32_t margin) {
    PictureCommands picture;
    // A nonzero result may still come with text: the failure line, or the commands before an
    // unreadable pixel.
    const int32_t result = picture.build(fileName, doubleSize, margin);
    text.clear();
    const char* end = picture.textIsFailureLine() ? "\n" : "\r\n";
    for (int64_t i = 0; i < picture.lineCount(); ++i) {
        text += picture.line(i);
        text += end;
    }
    return result;
}

uint32_t PictureCommands::commandCount() const {
    return paperResult_ == 0
               ? static_cast<uint32_t>((image_.height + kRowsPerCommand - 1) / kRowsPerCommand)
               : 0;
}

uint64_t PictureCommands::commandBytes() const {
    const int32_t dots = dots_per_row(max_dots(doubleSize_), image_, margin_);
    // Headers and rows are counted apart because the last command may be short. Two commands over
    // 100 rows of 48 bytes take 2 * 5 + 100 * 48 = 4810 bytes.
    return uint64_t{commandCount()} * kRasterHeaderSize +
           static_cast<uint64_t>(image_.height) * static_cast<uint64_t>((dots + 7) / 8);
}

int32_t PictureCommands::command(uint32_t index, std::vector<uint8_t>& command) const {
    // The bound also keeps the row product below from overflowing, since it stays under the
    // picture's height.
    if (index >= commandCount()) {
        return kRowOutside;
    }
    return image_raster_command(image_, doubleSize_, margin_,
                                static_cast<int32_t>(index) * kRowsPerCommand, command);
}

int64_t paper_mm(int32_t height, bool doubleSize) {
    // Widened before doubling, so a tall picture cannot overflow. The division then rounds up,
    // counting a started millimetre as whole.
    const int64_t rows = int64_t{height} * (doubleSize ? 2 : 1);
    return (rows + kDotRowsPerMm - 1) / kDotRowsPerMm;
}

int64_t PictureCommands::paperMm() const {
    return paperResult_ == 0 ? paper_mm(image_.height, doubleSize_) : 0;
}

bool PictureCommands::madeFrom(const char* fileName, bool doubleSize, int32_t margin) const {
    // The file is examined last, so the disk is only touched when the name, size mode and margin
    // already match.
    return loadResult_ == 0 && doubleSize == doubleSize_ && margin == margin_ &&
           fileName_ == name_or_empty(fileName) && !fileStamp_.empty() &&
           fileStamp_ == file_stamp(fileName);
}

int32_t check_picture_print(const PictureCommands& picture, const char* fileName,
                            std::string& message) {
    message.clear();
    // The load result comes first, since without a picture the paper result says nothing about the
    // margin.
    if (picture.loadResult() != 0) {
        trace_printf("%d:%s,%d,Cannot load image,after imageLoadFile, nRtn=%d,szFileName=<%s>\n",
                     TRACE_AT(kTraceModule), picture.loadResult(), name_or_empty(fileName));
        message = "Cannot load image";
        return kImageNotLoaded;
    }
    if (picture.paperResult() == kMarginNotValid) {
        trace_printf("%d:%s,%d,LeftMargin not valid\n", TRACE_AT(kTraceModule));
        message = "LeftMargin not valid";
    }
    // An unreadable pixel returns its code with an empty message, because image_row_to_dots has
    // already shown one.
    return picture.paperResult();
}

int32_t send_picture(const PictureCommands& picture, const PrintProgress& progress) {
    return send_raster_commands(
        picture.commandCount(),
        [&picture](uint32_t index, std::vector<uint8_t>& command) {
            // The result can be ignored: the index stays below commandCount, and build has already
            // made sure that the pixels can be read.
            picture.command(index, command);
        },
        progress);
}

int32_t send_raster_commands(uint32_t total, const RasterCommandSource& source,
                             const PrintProgress& progress) {
    // Loaded once, so the whole print uses the same handle even if the shared port is changed
    // meanwhile.
    const serial::PortHandle port = serial::sharedPort.load();
    if (protocol::k40_enq_trans(port) != 0) {
        return kImageNotLoaded;
    }
    std::vector<uint8_t> command;
    for (uint32_t i = 0; i < total; ++i) {
        // Asked before a command is sent, so a stop falls between commands and never inside one.
        if (progress && !progress(i, total)) {
            protocol::k40_eot_trans(port);  // the printer ends the print and waits for the next
            return kPrintStopped;
        }
        source(i, command);
        const int32_t sent = protocol::k40_print_text_trans(static_cast<uint32_t>(command.size()),
                                                            command.data(), port, true);
        if (sent != 0) {
            trace_printf("%d:%s,%d,Cannot print text,after k40_print_text, nRtn=%d\n",
                         TRACE_AT(kTraceModule), -9);
            return kCommandNotAcknowledged;
        }
    }
    if (progress) {
        // Reports completion; the answer is ignored because no command is left to stop.
        progress(total, total);
    }
    return protocol::k40_eot_trans(port) != 0 ? kEotRefused : 0;
}

std::string picture_print_wait_text(uint32_t sent, uint32_t total, uint64_t bytes,
                                    int64_t elapsedMs, int32_t baud) {
    uint64_t leftMs = 0;
    // Before the first command there is no measured pace, so the line speed gives the estimate.
    // 4810 bytes at 9600 baud take 5011 ms, shown as 6 s. A baud of 0 or less counts as 1 to avoid
    // dividing by zero.
    if (sent == 0) {
        const uint64_t rate = baud > 0 ? static_cast<uint64_t>(baud) : 1;
        leftMs = (bytes * 10 * 1000 + rate - 1) / rate;  // 10 bits a byte on the line
    } else if (sent < total) {
        // Scales the time used so far: 3 of 12 commands in 6000 ms leave 6000 * 9 / 3 = 18000 ms.
        // When everything is sent, 0 remains.
        leftMs = static_cast<uint64_t>(std::max<int64_t>(elapsedMs, 0)) * (total - sent) / sent;
    }
    const uint64_t seconds = (leftMs + 999) / 1000;
    // Both units round up: 119 s stays in seconds, 120 s becomes 2 min and 121 s becomes 3 min.
    const std::string left = seconds < 120 ? std::to_string(seconds) + " s"
                                           : std::to_string((seconds + 59) / 60) + " min";
    // sent counts finished commands, so the current one is the next, held at the total once all
    // are sent.
    const uint32_t part = std::min(sent + 1, std::max<uint32_t>(total, 1));
    return "Printing command " + std::to_string(part) + " of " + std::to_string(total) +
           ": about " + left + " left.";
}

std::string long_print_question(int64_t paperMm) {
    // Adding 50 rounds to the nearest tenth: 1234 mm gives 12, shown as 1.2 m, and 1250 mm gives
    // 13.
    const int64_t tenths = (paperMm + 50) / 100;  // tenths of a metre
    return "The picture prints " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
           " m of paper. Print it?";
}

int32_t print_image_file(const char* fileName, bool doubleSize, int32_t margin,
                         const std::function<void(uint32_t commands, uint64_t bytes)>& converted) {
    PictureCommands picture;
    // The returned value is the text's result and is left aside, since a negative margin spoils
    // only the text. check_picture_print judges the paper instead.
    picture.build(fileName, doubleSize, margin);
    std::string message;
    const int32_t checked = check_picture_print(picture, fileName, message);
    if (checked != 0) {
        if (!message.empty()) {
            show_message(message);
        }
        return checked;
    }
    // Called after the checks and before the port is used, so the caller learns the amount before
    // anything is sent.
    if (converted) {
        converted(picture.commandCount(), picture.commandBytes());
    }
    const int32_t result = send_picture(picture);
    if (result == kCommandNotAcknowledged) {
        show_message("Cannot print text");
    }
    return result;
}

int32_t image_print_commands(const char* fileName, bool doubleSize, int32_t margin,
                             std::vector<uint8_t>& bytes) {
    // Cleared first, so a failure leaves no bytes from an earlier call.
    bytes.clear();
    PictureCommands picture;
    picture.build(fileName, doubleSize, margin);
    if (picture.loadResult() != 0) {
        return kImageNotLoaded;
    }
    if (picture.paperResult() != 0) {
        return picture.paperResult();
    }
    std::vector<uint8_t> command;
    for (uint32_t i = 0; i < picture.commandCount(); ++i) {
        picture.command(i, command);
        // Joins the commands in print order without ENQ or EOT, a form that render_paper can read.
        bytes.insert(bytes.end(), command.begin(), command.end());
    }
    return 0;
}

}  // namespace k40::imaging
