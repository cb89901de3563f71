/*
 * Decides whether a download may start: asks about the frame size, refuses an empty list, then
 * probes each file's flash range.
 */
#include "download/download_checks.h"

#include "download/download_file.h"

namespace k40::download {

int32_t confirm_download(DownloadView& view, const std::vector<std::string>& files,
                         int32_t frameSize, const AskQuestion& ask) {
    if (frameSize > 3500 && !ask(kFrameSizeQuestion)) {
        return kDownloadDeclined;
    }
    if (files.empty()) {
        view.showMessage(kNoDownloadFiles, "", MessageIcon::Exclamation);
        return kDownloadNoFiles;
    }
    for (const std::string& file : files) {
        int32_t length = 0;
        uint32_t address = 0;
        if (load_download_file(view, file, nullptr, 0, length, address) != 0) {
            continue;  // its warning has been shown
        }
        // Without a buffer the length is unrounded: 0x10000 bytes at 0x801E0000 end at 0x801EFFFF,
        // just below the section.
        const uint32_t last = address + static_cast<uint32_t>(length) - 1U;
        if (last >= kBootloaderSection) {
            // One answer settles the whole list; later files are not probed.
            return ask(kBootloaderQuestion) ? kDownloadConfirmed : kDownloadDeclined;
        }
    }
    return kDownloadConfirmed;
}

}  // namespace k40::download
