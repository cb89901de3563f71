// Imaging speed: a full-width picture of 4000 rows to raster commands (and to their text), and
// a resource file of nine pictures (time per picture).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/bmp_reader.h"
#include "imaging/flash_resources.h"
#include "imaging/raster_commands.h"
#include "trace/trace.h"

namespace {

using namespace k40::imaging;

// Writes the lowest byte first: 62 in four bytes becomes 3E 00 00 00.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A 1-bit BMP (BMP format: file header, 40-byte info header, black and white colour table)
// with a diagonal stripe pattern, written to a temporary file. @return its path.
std::string write_picture(int32_t width, int32_t height) {
    // BMP rows are padded to whole 32-bit words: 384 pixels give 415 / 32 = 12 words, or 48 bytes,
    // while 385 would give 52.
    const uint32_t stride = (static_cast<uint32_t>(width) + 31) / 32 * 4;
    const uint32_t offBits = 14 + 40 + 8;
    std::vector<uint8_t> file = {'B', 'M'};
    put_le(file, offBits + stride * static_cast<uint32_t>(height), 4);
    put_le(file, 0, 4);
    put_le(file, offBits, 4);
    // The positive height means that the rows are stored bottom-up.
    for (uint32_t value : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
        put_le(file, value, 4);
    }
    // One colour plane, then one bit per pixel.
    put_le(file, 1, 2);
    put_le(file, 1, 2);
    // The remaining info header fields; zero stands for no compression and for a colour table of
    // the default size, two entries here.
    for (int i = 0; i < 6; ++i) {
        put_le(file, 0, 4);
    }
    // The order of the entries decides the colours: a 0 bit is black and a 1 bit is white.
    put_le(file, 0x00000000, 4);
    put_le(file, 0x00FFFFFF, 4);
    for (int32_t y = 0; y < height; ++y) {
        for (uint32_t b = 0; b < stride; ++b) {
            // The shift cycles through F0, 78, 3C and 1E, and each row starts one step further on,
            // which makes the stripes diagonal.
            file.push_back(static_cast<uint8_t>(0xF0 >> ((y + static_cast<int32_t>(b)) % 4)));
        }
    }
    // This must be a writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/k40-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        std::abort();
    }
    close(fd);
    return path;
}

// The sink is opened once and stays open, since the trace code keeps using it after this function
// returns.
void silence_traces() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    k40::trace::set_error_stream(sink);
    k40::trace::set_trace_sinks({});
}

void BM_RasterCommands384x4000(benchmark::State& state) {
    silence_traces();
    const std::string path = write_picture(384, 4000);
    BmpImage image;
    if (image_load_file(image, path.c_str()) != 0) {
        // No return is needed: after SkipWithError the timed loop runs zero times, and the picture
        // file is still removed below.
        state.SkipWithError("cannot load the picture");
    }
    std::vector<uint8_t> command;
    for (auto _ : state) {
        for (int32_t first = 0; first < image.height; first += kRowsPerCommand) {
            image_raster_command(image, false, 0, first, command);
            benchmark::DoNotOptimize(command.data());
        }
    }
    // The 4000 rows are multiplied by the iteration count and divided by the time, so the figure
    // does not depend on how often the loop ran.
    state.counters["rows/s"] =
        benchmark::Counter(4000, benchmark::Counter::kIsIterationInvariantRate);
    unlink(path.c_str());
}
BENCHMARK(BM_RasterCommands384x4000)->Unit(benchmark::kMillisecond);

void BM_CommandText384x4000(benchmark::State& state) {
    silence_traces();
    const std::string path = write_picture(384, 4000);
    std::string text;
    for (auto _ : state) {
        image_command_text(path.c_str(), text, false, 0);
        benchmark::DoNotOptimize(text.data());
    }
    // Counts bytes of text produced, not picture bytes; the size of the last result serves for all
    // iterations because the input never changes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    unlink(path.c_str());
}
BENCHMARK(BM_CommandText384x4000)->Unit(benchmark::kMillisecond);

// Nine full-width pictures of 296 rows: the largest nine that fit an old-form file.
void BM_ResourceFileNinePictures(benchmark::State& state) {
    silence_traces();
    const std::string picture = write_picture(384, 296);
    const std::vector<std::string> sources(9, picture);
    const std::string dest = picture + ".pic";
    for (auto _ : state) {
        if (append_images_and_write_back(dest.c_str(), sources, ResourceForm::Old) != 0) {
            state.SkipWithError("generation failed");
            break;
        }
    }
    // kInvert turns pictures per second into seconds per picture: 10 iterations in 0.9 s are 90
    // pictures, so 0.01 s each.
    state.counters["time/picture"] = benchmark::Counter(
        9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    unlink(dest.c_str());
    unlink(picture.c_str());
}
BENCHMARK(BM_ResourceFileNinePictures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
