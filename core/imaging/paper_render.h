// Print preview: what the printer puts on its paper, as a picture. The simulator draws its paper
// with it, and the IMG_CMD page its preview of a picture's raster commands, so both show the same
// dots.
//
// The paper is the stream of printed bytes. Raster commands ESC "X" mode n r (mode "1": r dot
// rows of n bytes, the leftmost dot in the most significant bit; mode "4": the same at double
// size, every dot 2 x 2) become dot rows on a 384-dot line, in order; every other byte is
// skipped. The picture is written as a PBM file (Netpbm "P4"), which common viewers open.
//
// Thread safety: no shared state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace k40::imaging {

/// The rendered paper: width x height dots, row by row from the top, 1 for a black dot.
struct PaperPicture {
    int32_t width = 384;
    int32_t height = 0;
    std::vector<uint8_t> dots;

    bool black(int32_t x, int32_t y) const {
        return dots[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] !=
               0;
    }
};

/// Dots on the paper's 384-dot line.
inline constexpr size_t kPaperLineDots = 384;

/// Draws one dot row of a raster command onto @p line (384 bytes, 1 for a black dot; dots
/// already black stay so): dot i of @p row (@p rowBytes bytes, the leftmost dot in the most
/// significant bit) at i, or in double size (@p scale 2) at 2i and 2i + 1; dots beyond the line
/// are cut off. A row of double size stands for two paper rows alike.
void draw_raster_row(int scale, const uint8_t* row, size_t rowBytes,
                     std::span<uint8_t, kPaperLineDots> line);

/// Renders the raster commands found in @p paper. A command cut short by the end of the paper
/// or with a mode, row length or row count out of range is not a command: its bytes are
/// skipped like any other.
PaperPicture render_paper(std::span<const uint8_t> paper);

/// The picture as a binary PBM file ("P4", rows packed 8 dots a byte, the leftmost dot in the
/// most significant bit).
std::vector<uint8_t> paper_to_pbm(const PaperPicture& picture);

/// Renders @p paper and writes it to @p path as PBM.
/// @return true, or false with @p error set when the file cannot be written.
bool write_paper_preview(std::span<const uint8_t> paper, const std::string& path,
                         std::string& error);

}  // namespace k40::imaging
