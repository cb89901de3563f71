// Fuzz entry point: the configuration file as a user may write it, for both keys the start-up
// asks for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config_reader.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    k40::fuzz::silence_library();  // the reader reports malformed lines
    for (const char* key : {"Log", "CommuLog"}) {
        std::FILE* file = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                                   : std::fopen("/dev/null", "r");
        if (file == nullptr) {
            return 0;
        }
        std::string value;
        k40::app::read_config_stream(file, k40::app::kConfigFileName, key, value);
        std::fclose(file);
    }
    return 0;
}
