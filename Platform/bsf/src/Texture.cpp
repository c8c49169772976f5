#include "bsf/Texture.h"

#include "bsf/CoreThread.h"
#include "bsf/Error.h"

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

uint32_t PixelUtil::getNumElemBytes(PixelFormat) {
    return 4;
}

namespace {

std::shared_ptr<const PixelData> CopyPixels(const PixelData& pixels) {
    return std::make_shared<const PixelData>(pixels);
}

} // namespace

Texture::Texture(const PixelData& pixels, int usage)
    : Resource(ResourceType::Texture), Core(std::make_shared<ct::Texture>(CopyPixels(pixels))),
      Width(pixels.getWidth()), Height(pixels.getHeight()), Usage(usage) {}

HTexture Texture::create(const PixelData& pixels) {
    return HTexture(std::make_shared<Texture>(pixels));
}

HTexture Texture::create(const std::shared_ptr<PixelData>& pixels, int usage, bool) {
    if (!pixels)
        throw InternalErrorException("Texture::create: no pixel data");
    return HTexture(std::make_shared<Texture>(*pixels, usage));
}

void Texture::writeData(const std::shared_ptr<PixelData>& data, uint32_t face, uint32_t mipLevel,
                        bool) {
    if (!data || face != 0 || mipLevel != 0 || data->getWidth() != Width ||
        data->getHeight() != Height)
        throw InternalErrorException("Texture::writeData: the data does not fit the texture");
    if (!CoreThread::isStarted())
        throw InternalErrorException("Texture::writeData: there is no core thread");

    data->_lock();
    gCoreThread().queueCommand([core = Core, data] {
        core->_setPixels(CopyPixels(*data));
        data->_unlock();
    });
}

} // namespace bs
