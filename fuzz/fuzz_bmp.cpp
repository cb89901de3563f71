// Fuzz entry point: a BMP file as a user may give it, through the loader and every pixel read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/bmp_reader.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace k40::imaging;
    k40::fuzz::silence_library();  // the loader reports every refusal
    const int fd = memfd_create("bmp", 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    BmpImage image;
    if (image_load_file(image, path.c_str()) == 0 &&
        static_cast<int64_t>(image.width) * image.height <= 1 << 20) {
        PixelColor color{};
        for (int32_t row = 0; row < image.height; ++row) {
            for (int32_t column = 0; column < image.width; ++column) {
                image_get_pixel(image, row, column, color);
            }
        }
    }
    image_free(image);
    close(fd);
    return 0;
}
