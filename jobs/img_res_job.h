// The IMG_RES job: building a picture resource file for the printer's flash from BMP pictures,
// with the checks and messages the IMG_RES page and k40ctl build-res share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/flash_resources.h"
#include "img_cmd_job.h"

namespace k40::imaging {

/// Most source pictures one resource file is built from on the pages and the command line.
inline constexpr int kMaxResourceSources = 9;

/// The destination test of Generate: the up to three characters after the last "." of @p path
/// (its first three characters when it has no "."), compared without regard to case with "pic"
/// for the old form and "ap2" for the new one. @return true when they match.
bool resource_destination_ok(const std::string& path, ResourceForm form);

/// How Generate of the IMG_RES page (and k40ctl build-res) ended.
enum class GenerateOutcome {
    Written,          ///< "generate resource file succeed!"
    BadDestination,   ///< "please input correct dest resource file name"; nothing written
    SourcesNotReady,  ///< "bmp source file not ready or too many bmp source file"; nothing written
    WriteFailed,      ///< "appendImagesAndWriteBack error"; no new file
    Stopped,          ///< "Generation stopped; no file written."
};

struct GenerateResult {
    GenerateOutcome outcome = GenerateOutcome::Written;
    int32_t code = 0;              ///< the result of append_images_and_write_back when WriteFailed
    bool earlierFileKept = false;  ///< WriteFailed, and a file of that name was there before and
                                   ///< is still there, untouched
    /// WriteFailed: why, in words for the second line of the message: the path and the system's
    /// reason, the picture and what is wrong with it, or the size the file would have.
    std::string reason;
};

/// The title of Generate's success message.
inline constexpr const char* kGenerateTitle = "Generate Resource File";

/// Generate: the destination test, the trace line "file <i>='<path>'" for each source, 1 to 9
/// sources (else the trace line "prepareSrcBmpFileNames error, rtn <count>"), then the resource
/// file (on failure the line "appendImagesAndWriteBack error rtn=<code>" on the error stream).
/// The size the file will have follows from the pictures' headers: a file that would reach the
/// form's size limit is refused (kSizeLimit) before any picture is read in full.
/// May run on any one thread at a time; it takes a while for large pictures.
/// @p progress, when given, is told after each picture and may stop the generation (Stopped).
GenerateResult generate_resource_file(const std::string& destPath,
                                      const std::vector<std::string>& sources, ResourceForm form,
                                      const ResourceProgress& progress = {});

/// The message of @p outcome, as the page shows it.
const char* generate_message(GenerateOutcome outcome);

}  // namespace k40::imaging
