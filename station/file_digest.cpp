/*
 * Computes a file's SHA-256 and compares it with an optional pinned digest, reporting problems
 * under the file's bare name.
 */
#include "file_digest.h"

#include <cerrno>

#include "crypto/sha256.h"
#include "files/file_io.h"

namespace k40::station {

std::string bare_file_name(const std::string& path) {
    const size_t slash = path.find_last_of(files::kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string check_file_digest(const std::string& path, const std::string& pinned,
                              std::string& digest) {
    const std::string name = bare_file_name(path);
    digest.clear();
    const int result = crypto::sha256_file_hex(path, digest);
    if (result != 0) {
        // Asked only after hashing failed, to learn the reason; a general text stands in when none
        // is found.
        const std::string problem = files::read_problem(path);
        return name + ": " + (problem.empty() ? "cannot be read" : problem);
    }
    // Compares text exactly, so the pinned digest must be in lower case.
    if (!pinned.empty() && pinned != digest) {
        return name + ": SHA-256 " + digest + " differs from the pinned " + pinned;
    }
    return "";
}

}  // namespace k40::station
