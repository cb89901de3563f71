/*
 * Passes the locale's bytes through unchanged, so the conversion cannot refuse a value here; the
 * system supplies just the character set's name.
 */
#include <langinfo.h>

#include "arguments.h"

namespace k40::cli {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool native_argument(const std::string& text, std::string& native) {
    native = text;
    return true;
}

std::string native_argument_character_set() {
    return std::string("the locale's character set (") + nl_langinfo(CODESET) + ")";
}

}  // namespace k40::cli
