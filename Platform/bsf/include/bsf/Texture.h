#pragma once
#include "bsf/Resource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bs {

enum PixelFormat : uint32_t { PF_RGBA8 = 1 };

//! An image in memory, 8-bit red, green, blue and alpha per pixel, rows top to bottom
class PixelData {
public:
    PixelData(uint32_t width, uint32_t height, PixelFormat format = PF_RGBA8);

    static std::shared_ptr<PixelData> create(uint32_t width, uint32_t height,
                                             PixelFormat format = PF_RGBA8) {
        return std::make_shared<PixelData>(width, height, format);
    }

    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }
    PixelFormat getFormat() const { return Format; }

    //! Four bytes per pixel
    std::vector<uint8_t>& getData() { return Bytes; }
    const std::vector<uint8_t>& getData() const { return Bytes; }

    //! \exception std::out_of_range outside the image
    uint32_t getColorAt(uint32_t x, uint32_t y) const;
    void setColorAt(uint32_t x, uint32_t y, uint32_t rgba);

private:
    uint32_t Width;
    uint32_t Height;
    PixelFormat Format;
    std::vector<uint8_t> Bytes;
};

namespace ct {

//! The render thread's form of a texture: its pixels, never changed
class Texture {
public:
    explicit Texture(std::shared_ptr<const PixelData> pixels) : Pixels(std::move(pixels)) {}

    const PixelData& getPixels() const { return *Pixels; }

private:
    std::shared_ptr<const PixelData> Pixels;
};

} // namespace ct

class Texture;
using HTexture = TResourceHandle<Texture>;

//! An image the renderer samples
class Texture : public Resource {
public:
    explicit Texture(const PixelData& pixels);

    //! A new texture from a copy of the pixels
    static HTexture create(const PixelData& pixels);

    uint32_t getWidth() const { return Core->getPixels().getWidth(); }
    uint32_t getHeight() const { return Core->getPixels().getHeight(); }
    const PixelData& getPixels() const { return Core->getPixels(); }
    const std::shared_ptr<ct::Texture>& getCore() const { return Core; }

private:
    std::shared_ptr<ct::Texture> Core;
};

} // namespace bs
