// Prints what the game's checks need to judge a screenshot without a reference picture:
//   ScreenshotRegions FILE.png [COLUMNS ROWS]
// The first line is "size WIDTH HEIGHT"; then, for each cell of a grid of COLUMNS by ROWS
// (3 by 3 unless given) laid over the picture, row by row from the top left, a line
// "cell COLUMN ROW RED GREEN BLUE" with the cell's mean colour (0 to 255 each). Exits with 1 and
// the reason when the file is not a PNG it can read.
#include "bsf/Importer.h"
#include "bsf/Texture.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

void PrintCells(const bs::PixelData& pixels, uint32_t columns, uint32_t rows) {
    const uint32_t width = pixels.getWidth();
    const uint32_t height = pixels.getHeight();
    const auto& bytes = pixels.getData();
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            uint64_t sums[3] = {0, 0, 0};
            uint64_t count = 0;
            for (uint32_t y = row * height / rows; y < (row + 1) * height / rows; ++y) {
                for (uint32_t x = column * width / columns; x < (column + 1) * width / columns;
                     ++x) {
                    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
                    for (int channel = 0; channel < 3; ++channel)
                        sums[channel] += bytes[at + channel];
                    ++count;
                }
            }
            const auto mean = [&](int channel) {
                return count ? static_cast<unsigned>(sums[channel] / count) : 0u;
            };
            std::printf("cell %u %u %u %u %u\n", column, row, mean(0), mean(1), mean(2));
        }
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s FILE.png [COLUMNS ROWS]\n", argv[0]);
        return 2;
    }
    try {
        const uint32_t columns = argc == 4 ? std::stoul(argv[2]) : 3;
        const uint32_t rows = argc == 4 ? std::stoul(argv[3]) : 3;
        if (columns == 0 || rows == 0)
            throw std::invalid_argument("the grid needs at least one cell");

        std::ifstream file(argv[1], std::ios::binary);
        if (!file)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::string data{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        const auto pixels =
            bs::decodeImage(reinterpret_cast<const uint8_t*>(data.data()), data.size(), true);

        std::printf("size %u %u\n", pixels->getWidth(), pixels->getHeight());
        PrintCells(*pixels, columns, rows);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ScreenshotRegions: %s\n", error.what());
        return 1;
    }
    return 0;
}
