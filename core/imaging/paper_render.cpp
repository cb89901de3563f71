/*
 * Turns a stream of printed bytes into a dot picture and packs that picture as PBM. render_paper
 * walks the stream, raster_at decides whether a whole command starts at a position, and draw
 * appends the command's rows to the growing picture. draw_raster_row only sets black dots, so its
 * callers supply the white line.
 */
#include "imaging/paper_render.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace k40::imaging {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kRaster = 'X';
constexpr uint8_t kModeNormal = '1';
constexpr uint8_t kModeDouble = '4';
constexpr size_t kHeaderSize = 5;
constexpr size_t kMaxRows = 64;
constexpr size_t kLineDots = kPaperLineDots;

struct RasterView {
    int scale = 1;  // 2 in double size
    size_t rowBytes = 0;
    size_t rows = 0;
    const uint8_t* data = nullptr;
};

// A whole raster command at @p at, or rows == 0 when the bytes there are not one.
RasterView raster_at(std::span<const uint8_t> paper, size_t at) {
    // The default rows of 0 is the "no command" answer; it cannot be confused with a real command,
    // which has at least one row.
    RasterView view;
    if (at + kHeaderSize > paper.size() || paper[at] != kEsc || paper[at + 1] != kRaster) {
        return view;
    }
    const uint8_t mode = paper[at + 2];
    // Both limits fill the line exactly: 48 * 8 = 384 dots, and 24 * 8 * 2 = 384. An unknown mode
    // gets 0, so the range test below rejects every n.
    const size_t maxBytes = mode == kModeNormal ? 48 : (mode == kModeDouble ? 24 : 0);
    const size_t n = paper[at + 3];
    const size_t r = paper[at + 4];
    if (n < 1 || n > maxBytes || r < 1 || r > kMaxRows || at + kHeaderSize + n * r > paper.size()) {
        return view;
    }
    view.scale = mode == kModeDouble ? 2 : 1;
    view.rowBytes = n;
    view.rows = r;
    view.data = paper.data() + at + kHeaderSize;
    return view;
}

void draw(const RasterView& view, PaperPicture& picture) {
    for (size_t r = 0; r < view.rows; ++r) {
        const size_t top = static_cast<size_t>(picture.height);
        picture.height += view.scale;
        // The resize may move the dots, so the span over the new line has to be taken after it.
        // The added dots start white.
        picture.dots.resize(static_cast<size_t>(picture.height) * kLineDots, 0);
        const std::span<uint8_t, kLineDots> line(picture.dots.data() + top * kLineDots, kLineDots);
        draw_raster_row(view.scale, view.data + r * view.rowBytes, view.rowBytes, line);
        for (int dy = 1; dy < view.scale; ++dy) {
            std::copy(line.begin(), line.end(), picture.dots.begin() + (top + dy) * kLineDots);
        }
    }
}

}  // namespace

void draw_raster_row(int scale, const uint8_t* row, size_t rowBytes,
                     std::span<uint8_t, kPaperLineDots> line) {
    const auto step = static_cast<size_t>(scale);
    for (size_t dot = 0; dot < 8 * rowBytes; ++dot) {
        if ((row[dot / 8] & (0x80 >> (dot % 8))) == 0) {
            continue;
        }
        // In double size dot 10 fills columns 20 and 21; the second condition keeps writes inside
        // the line.
        for (size_t dx = 0; dx < step && dot * step + dx < kLineDots; ++dx) {
            line[dot * step + dx] = 1;
        }
    }
}

PaperPicture render_paper(std::span<const uint8_t> paper) {
    PaperPicture picture;
    picture.width = static_cast<int32_t>(kLineDots);
    for (size_t at = 0; at < paper.size();) {
        const RasterView view = raster_at(paper, at);
        if (view.rows == 0) {
            // Moving on by one byte finds a command that starts inside a rejected one.
            ++at;
            continue;
        }
        draw(view, picture);
        // Jumping over the bitmap keeps an ESC "X" among its bytes from being read as a command.
        at += kHeaderSize + view.rowBytes * view.rows;
    }
    return picture;
}

std::vector<uint8_t> paper_to_pbm(const PaperPicture& picture) {
    const std::string header =
        "P4\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    const size_t rowBytes = (static_cast<size_t>(picture.width) + 7) / 8;
    for (int32_t y = 0; y < picture.height; ++y) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (int32_t x = 0; x < picture.width; ++x) {
            if (picture.black(x, y)) {
                row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

bool write_paper_preview(std::span<const uint8_t> paper, const std::string& path,
                         std::string& error) {
    const std::vector<uint8_t> pbm = paper_to_pbm(render_paper(paper));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pbm.data()), static_cast<std::streamsize>(pbm.size()));
    // Closing flushes the buffer, so a late write error shows in the test below.
    out.close();
    if (!out) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace k40::imaging
