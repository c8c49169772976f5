/*
 * Turns a block of 8-bit RGBA or BGRA pixels into PNG bytes with libpng and writes them to a file.
 * The encoding happens wholly in memory: libpng hands its output to a callback that appends to a
 * string, and the finished string goes to the platform layer in one call. A failure inside libpng
 * therefore leaves no half-written file behind. Errors travel as std::runtime_error, and the outer
 * function adds the path to the message.
 */
#include "bsf/Importer.h"
#include "bsf/Texture.h"

#include <platform/RegularFile.h>
#include <png.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace bs {
namespace {

// libpng requires that its error handler does not return. Throwing unwinds to the catch in
// encodePng, which frees the writer.
[[noreturn]] void FailWrite(png_structp, png_const_charp message) {
    throw std::runtime_error(message);
}

//! Appends what the PNG writer writes to the text its io pointer names
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

void FlushNothing(png_structp) {}

//! The pixels as the bytes of a PNG file
std::string encodePng(const PixelData& pixels) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailWrite, nullptr);
    if (!png)
        throw std::runtime_error("cannot start the PNG writer");
    png_infop info = png_create_info_struct(png);
    try {
        if (!info)
            throw std::runtime_error("cannot start the PNG writer");

        // The address of bytes becomes the io pointer that AppendBytes casts back, so the string
        // has to outlive the writing.
        png_set_write_fn(png, &bytes, AppendBytes, FlushNothing);
        png_set_IHDR(png, info, pixels.getWidth(), pixels.getHeight(), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The header declares RGBA order. For BGRA input libpng swaps red and blue while writing,
        // so the caller's pixels stay as they are.
        if (pixels.getFormat() == PF_BGRA8)
            png_set_bgr(png);

        std::vector<png_bytep> rows(pixels.getHeight());
        for (uint32_t row = 0; row < pixels.getHeight(); ++row) {
            // Rows are found by pitch and not by width: with a pitch of 64 bytes, row 2 starts at
            // byte 128. The const_cast is there because libpng takes non-const row pointers even
            // for writing.
            rows[row] = const_cast<png_bytep>(pixels.getData().data() +
                                              static_cast<size_t>(row) * pixels.getRowPitch());
        }
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    } catch (const std::runtime_error&) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace

void writePngFile(const PixelData& pixels, const std::string& path) {
    std::string bytes;
    try {
        bytes = encodePng(pixels);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("cannot write '" + path + "': " + error.what());
    }
    std::string problem;
    if (!platform::WriteNewFile(path, bytes, problem))
        throw std::runtime_error("cannot write '" + path + "': " + problem);
}

} // namespace bs
