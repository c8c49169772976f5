#include "bsf/Texture.h"

#include <stdexcept>

namespace bs {

PixelData::PixelData(uint32_t width, uint32_t height, PixelFormat format)
    : Width(width), Height(height), Format(format),
      Bytes(static_cast<size_t>(width) * height * 4) {}

uint32_t PixelData::getColorAt(uint32_t x, uint32_t y) const {
    if (x >= Width || y >= Height)
        throw std::out_of_range("PixelData: pixel outside the image");

    const size_t at = (static_cast<size_t>(y) * Width + x) * 4;
    return static_cast<uint32_t>(Bytes[at]) << 24 | static_cast<uint32_t>(Bytes[at + 1]) << 16 |
           static_cast<uint32_t>(Bytes[at + 2]) << 8 | Bytes[at + 3];
}

void PixelData::setColorAt(uint32_t x, uint32_t y, uint32_t rgba) {
    if (x >= Width || y >= Height)
        throw std::out_of_range("PixelData: pixel outside the image");

    const size_t at = (static_cast<size_t>(y) * Width + x) * 4;
    Bytes[at] = static_cast<uint8_t>(rgba >> 24);
    Bytes[at + 1] = static_cast<uint8_t>(rgba >> 16);
    Bytes[at + 2] = static_cast<uint8_t>(rgba >> 8);
    Bytes[at + 3] = static_cast<uint8_t>(rgba);
}

Texture::Texture(const PixelData& pixels)
    : Resource(ResourceType::Texture),
      Core(std::make_shared<ct::Texture>(std::make_shared<const PixelData>(pixels))) {}

HTexture Texture::create(const PixelData& pixels) {
    return HTexture(std::make_shared<Texture>(pixels));
}

} // namespace bs
