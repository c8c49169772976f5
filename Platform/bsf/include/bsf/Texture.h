#pragma once
#include "bsf/Resource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace bs {

enum PixelFormat : uint32_t {
    //! 8-bit red, green, blue and alpha
    PF_RGBA8 = 1,
    //! 8-bit blue, green, red and alpha
    PF_BGRA8 = 2,
};

struct PixelUtil {
    //! The bytes of one pixel of the format
    static uint32_t getNumElemBytes(PixelFormat format);
};

//! An image in memory, four bytes per pixel in the order of its format, rows top to bottom and
//! tightly packed. While an upload to a texture is in flight the image is locked: the render
//! thread still reads it, so it must not be written.
class PixelData {
public:
    PixelData(uint32_t width, uint32_t height, PixelFormat format = PF_RGBA8);
    //! The same pixels, unlocked
    PixelData(const PixelData& other)
        : Width(other.Width), Height(other.Height), Format(other.Format), Bytes(other.Bytes) {}
    PixelData& operator=(const PixelData&) = delete;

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
    //! The bytes of the whole image
    uint32_t getSize() const { return static_cast<uint32_t>(Bytes.size()); }
    //! The bytes from one row to the next
    uint32_t getRowPitch() const { return Width * 4; }

    bool isLocked() const { return Locked.load(std::memory_order_acquire); }
    //! Marks the image as read by the render thread
    void _lock() { Locked.store(true, std::memory_order_release); }
    void _unlock() { Locked.store(false, std::memory_order_release); }

    //! \exception std::out_of_range outside the image
    uint32_t getColorAt(uint32_t x, uint32_t y) const;
    void setColorAt(uint32_t x, uint32_t y, uint32_t rgba);

private:
    uint32_t Width;
    uint32_t Height;
    PixelFormat Format;
    std::vector<uint8_t> Bytes;
    std::atomic<bool> Locked{false};
};

namespace ct {

//! The render thread's form of a texture: its pixels, changed only on the render thread
class Texture {
public:
    explicit Texture(std::shared_ptr<const PixelData> pixels) : Pixels(std::move(pixels)) {}

    const PixelData& getPixels() const { return *Pixels; }
    //! Render thread only
    void _setPixels(std::shared_ptr<const PixelData> pixels) { Pixels = std::move(pixels); }

private:
    std::shared_ptr<const PixelData> Pixels;
};

} // namespace ct

class Texture;
using HTexture = TResourceHandle<Texture>;

//! How a texture is used
enum TextureUsage : int {
    //! Written once
    TU_STATIC = 1,
    //! Written often from the CPU
    TU_DYNAMIC = 2,
    TU_DEFAULT = TU_STATIC,
};

//! An image the renderer samples
class Texture : public Resource {
public:
    explicit Texture(const PixelData& pixels, int usage = TU_DEFAULT);

    //! A new texture from a copy of the pixels
    static HTexture create(const PixelData& pixels);
    //! A new texture from a copy of the pixels; gamma correction is not done by this renderer
    static HTexture create(const std::shared_ptr<PixelData>& pixels, int usage = TU_DEFAULT,
                           bool hwGammaCorrection = false);

    int getUsage() const { return Usage; }

    //! Replaces the pixels of the texture with the data, which must be of the texture's size.
    //! The upload waits for the core thread's next submit: until then the data is locked, and
    //! the texture shows what it showed before. Only the whole of face 0, mip 0 exists.
    //! \exception InternalErrorException for another size, face or mip, or without a running
    //! core thread
    void writeData(const std::shared_ptr<PixelData>& data, uint32_t face = 0, uint32_t mipLevel = 0,
                   bool discardEntireBuffer = false);

    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }
    //! The pixels the render thread has; written there by writeData
    const PixelData& getPixels() const { return Core->getPixels(); }
    const std::shared_ptr<ct::Texture>& getCore() const { return Core; }

private:
    std::shared_ptr<ct::Texture> Core;
    uint32_t Width;
    uint32_t Height;
    int Usage;
};

} // namespace bs
