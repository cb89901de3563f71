/*
 * Reads a margin typed as text and takes a picture print from its checks to its closing message.
 * check gathers the problems to show, question gives the long print warning if one is due, and
 * send maps the result to an end state. endText words that state using the command count left by
 * the latest send, so it belongs after it.
 */
#include "img_cmd_job.h"

#include <cctype>
#include <utility>

#include "imaging/bmp_reader.h"

namespace k40::imaging {

// Skips leading blanks, takes an optional sign and stops at the first character that is no digit:
// " -12mm" gives -12. On false, margin is left untouched.
bool parse_margin_field(const std::string& text, int32_t& margin) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) {
        return false;
    }
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') {
        ++i;
    }
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
        return false;
    }
    uint32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10U + static_cast<uint32_t>(text[i] - '0');  // wraps like the field
    }
    // Negating as unsigned avoids signed overflow; 4294967297 has already wrapped to 1 here.
    margin = static_cast<int32_t>(negative ? 0U - value : value);
    return true;
}

std::string picture_too_large_message(const std::string& fileName) {
    return fileName + " is " + image_load_problem(fileName.c_str(), kPictureTooLarge) + ".";
}

PicturePrint::PicturePrint(const PictureCommands& picture, std::string fileName)
    : picture_(picture), fileName_(std::move(fileName)) {}

int32_t PicturePrint::check() {
    // Cleared so that a repeated check does not pile up old problems.
    problem_.clear();
    std::string message;
    const int32_t checked = check_picture_print(picture_, fileName_.c_str(), message);
    if (!message.empty()) {
        problem_.push_back(message);
    }
    if (checked == kImageNotLoaded) {
        problem_.push_back((fileName_.empty() ? "" : fileName_ + ": ") +
                           image_load_problem(fileName_.c_str(), picture_.loadResult()));
    }
    return checked;
}

std::string PicturePrint::question() const {
    return picture_.paperMm() > kLongPrintMm ? long_print_question(picture_.paperMm()) : "";
}

PicturePrintEnd PicturePrint::send(const PrintProgress& progress) {
    sent_ = 0;
    const int32_t result = send_picture(picture_, [&](uint32_t count, uint32_t total) {
        // Recorded before the callback can stop the print, so endText counts this step too.
        // Without a callback the print simply goes on.
        sent_ = count;
        return !progress || progress(count, total);
    });
    switch (result) {
        case 0:
            return PicturePrintEnd::Printed;
        case kPrintStopped:
            return PicturePrintEnd::Stopped;
        case kCommandNotAcknowledged:
            return PicturePrintEnd::NotAcknowledged;
        default:
            return PicturePrintEnd::Failed;
    }
}

std::string PicturePrint::endText(PicturePrintEnd end) const {
    switch (end) {
        case PicturePrintEnd::Stopped:
            return "Print stopped after " + std::to_string(sent_) + " of " +
                   std::to_string(picture_.commandCount()) + " commands.";
        case PicturePrintEnd::NotAcknowledged:
            return "Cannot print text";
        case PicturePrintEnd::Printed:
        case PicturePrintEnd::Failed:
            break;
    }
    return "";
}

}  // namespace k40::imaging
