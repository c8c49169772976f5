#include "bsf/Texture.h"

#include "bsf/CoreThread.h"

#include <stdexcept>
#include <string>

namespace bs {

uint32_t PixelUtil::getNumElemBytes(PixelFormat format) {
    switch (format) {
    case PF_RGBA8:
    case PF_BGRA8:
        return 4;
    }
    throw std::invalid_argument("PixelUtil: unknown pixel format " +
                                std::to_string(static_cast<uint32_t>(format)));
}

void GpuResourceData::_lock() {
    if (Locked.exchange(true, std::memory_order_acq_rel))
        throw std::logic_error("GpuResourceData: data is locked already");
}

PixelData::PixelData(uint32_t width, uint32_t height, PixelFormat format)
    : Width(width), Height(height), Format(format),
      Bytes(static_cast<size_t>(width) * height * PixelUtil::getNumElemBytes(format)) {}

std::shared_ptr<PixelData> PixelData::create(uint32_t width, uint32_t height, uint32_t depth,
                                             PixelFormat format) {
    if (depth != 1)
        throw std::invalid_argument("PixelData: images have a depth of 1, not " +
                                    std::to_string(depth));
    return create(width, height, format);
}

size_t PixelData::byteAt(uint32_t x, uint32_t y) const {
    if (x >= Width || y >= Height)
        throw std::out_of_range("PixelData: pixel outside the image");
    return static_cast<size_t>(y) * getRowPitch() + static_cast<size_t>(x) * 4;
}

uint32_t PixelData::getColorAt(uint32_t x, uint32_t y) const {
    const size_t at = byteAt(x, y);
    const bool bgra = Format == PF_BGRA8;
    const uint32_t red = Bytes[at + (bgra ? 2 : 0)];
    const uint32_t blue = Bytes[at + (bgra ? 0 : 2)];
    return red << 24 | static_cast<uint32_t>(Bytes[at + 1]) << 16 | blue << 8 | Bytes[at + 3];
}

void PixelData::setColorAt(uint32_t x, uint32_t y, uint32_t rgba) {
    const size_t at = byteAt(x, y);
    const bool bgra = Format == PF_BGRA8;
    Bytes[at + (bgra ? 2 : 0)] = static_cast<uint8_t>(rgba >> 24);
    Bytes[at + 1] = static_cast<uint8_t>(rgba >> 16);
    Bytes[at + (bgra ? 0 : 2)] = static_cast<uint8_t>(rgba >> 8);
    Bytes[at + 3] = static_cast<uint8_t>(rgba);
}

namespace ct {

PixelData Texture::getPixels() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Pixels;
}

void Texture::writeData(const PixelData& data, bool discardEntireBuffer) {
    std::lock_guard<std::mutex> guard(Lock);
    // Same size, so this copies into the bytes already held
    Pixels.getData() = data.getData();
    ++Writes;
    if (discardEntireBuffer)
        ++DiscardingWrites;
}

uint64_t Texture::getWritesDone() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Writes;
}

uint64_t Texture::getDiscardingWritesDone() const {
    std::lock_guard<std::mutex> guard(Lock);
    return DiscardingWrites;
}

} // namespace ct

Texture::Texture(const PixelData& pixels, int usage, bool hwGammaCorrection)
    : Resource(ResourceType::Texture), Core(std::make_shared<ct::Texture>(pixels)),
      Width(pixels.getWidth()), Height(pixels.getHeight()), Format(pixels.getFormat()),
      Usage(usage), HardwareGamma(hwGammaCorrection) {}

HTexture Texture::create(const PixelData& pixels) {
    return HTexture(std::make_shared<Texture>(pixels));
}

HTexture Texture::create(const std::shared_ptr<PixelData>& pixels, int usage,
                         bool hwGammaCorrection) {
    if (!pixels)
        throw std::invalid_argument("Texture: no pixel data to create from");
    return HTexture(std::make_shared<Texture>(*pixels, usage, hwGammaCorrection));
}

void Texture::writeData(const std::shared_ptr<PixelData>& data, uint32_t face, uint32_t mipLevel,
                        bool discardEntireBuffer) {
    if (face != 0 || mipLevel != 0)
        throw std::out_of_range("Texture: textures have only face 0 and mip level 0");
    if (!data)
        throw std::invalid_argument("Texture: no pixel data to write");
    if (data->getWidth() != Width || data->getHeight() != Height || data->getFormat() != Format)
        throw std::invalid_argument("Texture: written data differs in size or format");
    if (discardEntireBuffer && !(Usage & TU_DYNAMIC))
        throw std::invalid_argument("Texture: only a dynamic texture can discard its contents");

    data->_lock();
    const auto upload = [core = Core, data, discardEntireBuffer] {
        core->writeData(*data, discardEntireBuffer);
        data->_unlock();
    };
    if (!CoreThread::isStarted()) {
        upload();
        return;
    }
    gCoreThread().queueCommand(upload);
}

} // namespace bs
