#include <filesystem>
#include <system_error>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "files/file_io.h"
#include "network_drive.h"

namespace k40::ledger {

namespace {

/// @p path itself when it exists, else its nearest existing folder.
std::filesystem::path nearest_existing(std::filesystem::path path) {
    path = std::filesystem::absolute(path);
    std::error_code error;
    while (!std::filesystem::exists(path, error) && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

}  // namespace

std::string network_file_system(const std::string& path) {
#ifdef __linux__
    struct statfs info {};
    if (statfs(nearest_existing(files::fs_path(path)).c_str(), &info) != 0) {
        return "";
    }
    // The magic numbers of linux/magic.h and of the file systems that do not publish theirs there.
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969UL:
            return "NFS";
        case 0x517BUL:
        case 0xFF534D42UL:
        case 0xFE534D42UL:
            return "SMB/CIFS";
        case 0x5346414FUL:
            return "AFS";
        case 0x73757245UL:
            return "Coda";
        case 0x01021997UL:
            return "9P";
        case 0x00C36400UL:
            return "Ceph";
        case 0x0BD00BD0UL:
            return "Lustre";
        case 0x564CUL:
            return "NCP";
        default:
            return "";
    }
#else
    (void)path;
    return "";
#endif
}

}  // namespace k40::ledger
