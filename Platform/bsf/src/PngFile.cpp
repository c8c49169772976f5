#include "bsf/Importer.h"
#include "bsf/Texture.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bs {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

[[noreturn]] void FailWrite(png_structp, png_const_charp message) {
    throw std::runtime_error(message);
}

} // namespace

void writePngFile(const PixelData& pixels, const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        throw std::runtime_error("cannot write '" + path + "'");

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailWrite, nullptr);
    if (!png)
        throw std::runtime_error("cannot start the PNG writer");
    png_infop info = png_create_info_struct(png);
    try {
        if (!info)
            throw std::runtime_error("cannot start the PNG writer");

        png_init_io(png, file.get());
        png_set_IHDR(png, info, pixels.getWidth(), pixels.getHeight(), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        if (pixels.getFormat() == PF_BGRA8)
            png_set_bgr(png);

        std::vector<png_bytep> rows(pixels.getHeight());
        for (uint32_t row = 0; row < pixels.getHeight(); ++row) {
            rows[row] = const_cast<png_bytep>(pixels.getData().data() +
                                              static_cast<size_t>(row) * pixels.getRowPitch());
        }
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    } catch (const std::runtime_error& error) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write '" + path + "': " + error.what());
    }
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0)
        throw std::runtime_error("cannot write '" + path + "'");
}

} // namespace bs
