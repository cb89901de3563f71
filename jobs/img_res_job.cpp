/*
 * Builds a resource file from a list of BMP pictures and puts the result into words a person can
 * act on. Generation passes its gates in order: the destination's extension, the number of
 * sources, then a size worked out from the picture headers, and only then the writing itself. The
 * first gate that refuses ends the run, so the later ones may rely on the earlier. The helpers in
 * the unnamed namespace serve the size gate and the failure text, which share one size
 * calculation.
 */
#include "img_res_job.h"

#include <cctype>
#include <cerrno>

#include "files/file_io.h"
#include "imaging/bmp_reader.h"
#include "trace/trace.h"

namespace k40::imaging {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "image_page_rules.cpp";

bool resource_destination_ok(const std::string& path, ResourceForm form) {
    // Only the last dot counts and at most three characters after it are compared: "logo.PICT"
    // gives "PIC" and passes for the old form, while "logo.pi" is too short. Without a dot the
    // start of the path is tested, so "picture" passes as well.
    const size_t dot = path.rfind('.');
    const std::string extension =
        dot == std::string::npos ? path.substr(0, 3) : path.substr(dot + 1, 3);
    const std::string expected = form == ResourceForm::New ? "ap2" : "pic";
    if (extension.size() != expected.size()) {
        return false;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        // The cast keeps a byte above 127 from reaching tolower as a negative number, for which
        // its behaviour is undefined.
        if (std::tolower(static_cast<unsigned char>(extension[i])) != expected[i]) {
            return false;
        }
    }
    return true;
}

namespace {

bool file_exists(const std::string& path) {
    return files::path_exists(path);
}

std::string size_reason(int64_t size, ResourceForm form) {
    return "the pictures make a file of " + std::to_string(size) + " bytes; a " +
           (form == ResourceForm::New ? ".ap2" : ".pic") + " file must be smaller than " +
           std::to_string(resource_size_limit(form)) + " bytes";
}

// The file's size from the pictures' headers (a picture whose headers cannot be read counts 0:
// the writing says why it fails).
int64_t expected_size(const std::vector<std::string>& sources, ResourceForm form) {
    // The sum starts with the form's fixed lead, so it is not zero-based on the pictures alone;
    // each readable picture then adds its whole block.
    int64_t size = resource_lead_size(form);
    for (const std::string& source : sources) {
        int32_t width = 0;
        int32_t height = 0;
        if (image_read_size(source.c_str(), width, height) == 0) {
            size += picture_block_size(width, height);
        }
    }
    return size;
}

// The second line of a failed generation's message. @p error: errno as the writing left it.
std::string failure_reason(int32_t code, int error, const std::string& dest,
                           const std::vector<std::string>& sources, int32_t failed,
                           ResourceForm form) {
    // The index stays -1 when no picture is to blame; the bounds test turns that into an empty
    // name instead of reading outside the list.
    const std::string source =
        failed >= 0 && static_cast<size_t>(failed) < sources.size() ? sources[failed] : "";
    switch (code) {
        case kCannotCreate:
            return dest + ": cannot be created: " +
                   (error == ENOENT || error == ENOTDIR ? std::string("no such folder")
                                                        : files::error_words(error));
        case kCannotReplace:
        case kWriteFailed:
        case kSeekFailed:
            return dest + ": cannot be written: " + files::error_words(error);
        // The size is worked out again from the headers, so this text is the same whether the
        // early check or the writing reported the limit.
        case kSizeLimit:
            return size_reason(expected_size(sources, form), form);
        case kSourceNotLoaded:
            return source + ": " + image_load_problem(source.c_str());
        case kPictureEmpty:
            return source + ": a picture without width or height";
        default:
            break;
    }
    return source.empty() ? std::string() : source + ": a pixel of the picture cannot be read";
}

}  // namespace

GenerateResult generate_resource_file(const std::string& destPath,
                                      const std::vector<std::string>& sources, ResourceForm form,
                                      const ResourceProgress& progress) {
    GenerateResult result;
    if (!resource_destination_ok(destPath, form)) {
        result.outcome = GenerateOutcome::BadDestination;
        return result;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        trace::trace_printf("%d:%s,%d,file %d='%s'\n", TRACE_AT(kTraceModule), static_cast<int>(i),
                            sources[i].c_str());
    }
    // This comes after the trace loop, so a list of ten is traced in full before it is refused.
    if (sources.empty() || sources.size() > static_cast<size_t>(kMaxResourceSources)) {
        trace::trace_printf("%d:%s,%d,prepareSrcBmpFileNames error, rtn %d\n",
                            TRACE_AT(kTraceModule), static_cast<int>(sources.size()));
        result.outcome = GenerateOutcome::SourcesNotReady;
        return result;
    }
    // Taken before the writing, because afterwards a file at this path could be either the earlier
    // one or a new one.
    const bool existed = file_exists(destPath);
    const int64_t size = expected_size(sources, form);
    int32_t failed = -1;
    int error = 0;
    // A size equal to the limit is already too large. Here failed stays -1 and error 0, which the
    // size text does not use.
    if (size >= resource_size_limit(form)) {
        result.code = kSizeLimit;
    } else {
        result.code =
            append_images_and_write_back(destPath.c_str(), sources, form, progress, &failed);
        // errno is saved at once, since the trace and file calls below may change it before the
        // reason is put together.
        error = errno;
    }
    // A stop is tested before the general failure, so it gets neither an error trace nor a reason.
    // A code that is neither a stop nor negative leaves the outcome at its default, Written.
    if (result.code == kGenerationStopped) {
        result.outcome = GenerateOutcome::Stopped;
        result.earlierFileKept = existed && file_exists(destPath);
    } else if (result.code < 0) {
        trace::trace_err_printf("%d:%s,%d,appendImagesAndWriteBack error rtn=%d\n",
                                TRACE_AT(kTraceModule), result.code);
        result.outcome = GenerateOutcome::WriteFailed;
        result.earlierFileKept = existed && file_exists(destPath);
        result.reason = failure_reason(result.code, error, destPath, sources, failed, form);
    }
    return result;
}

const char* generate_message(GenerateOutcome outcome) {
    switch (outcome) {
        case GenerateOutcome::Written:
            return "generate resource file succeed!";
        case GenerateOutcome::BadDestination:
            return "please input correct dest resource file name";
        case GenerateOutcome::SourcesNotReady:
            return "bmp source file not ready or too many bmp source file";
        case GenerateOutcome::Stopped:
            return "Generation stopped; no file written.";
        case GenerateOutcome::WriteFailed:
            break;
    }
    return "appendImagesAndWriteBack error";
}

}  // namespace k40::imaging
