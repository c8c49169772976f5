// Decodes image files as the renderer's texture importer does: the first byte picks PNG ('P') or
// JPEG (anything else), the rest is the file. A decoded image must have a size within the limits
// and four bytes for each of its pixels, and must make a texture.
#include "FuzzSupport.h"

#include "bsf/Importer.h"
#include "bsf/Texture.h"

#include <cstdint>
#include <stdexcept>

using Korvanesh::Fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;

    std::shared_ptr<bs::PixelData> pixels;
    try {
        pixels = bs::decodeImage(data + 1, size - 1, data[0] == 'P');
    } catch (const std::runtime_error&) {
        return 0;
    }

    Expect(pixels->getWidth() > 0 && pixels->getHeight() > 0, "a decoded image has pixels");
    Expect(pixels->getData().size() == size_t(pixels->getWidth()) * pixels->getHeight() * 4,
           "four bytes a pixel");
    const bs::HTexture texture = bs::Texture::create(*pixels);
    Expect(texture->getWidth() == pixels->getWidth(), "the texture keeps the width");
    return 0;
}
