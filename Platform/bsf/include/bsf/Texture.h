#pragma once
#include "bsf/Resource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace bs {

//! Pixel layouts: four 8-bit channels per pixel, in the order the name gives
enum PixelFormat : uint32_t { PF_RGBA8 = 1, PF_BGRA8 = 2 };

class PixelUtil {
public:
    //! Bytes per pixel of the format
    //! \exception std::invalid_argument for a value that is no format of this renderer
    static uint32_t getNumElemBytes(PixelFormat format);
};

//! Data handed to the render thread. An upload locks it until the render thread has read it;
//! it must not be written while locked.
class GpuResourceData {
public:
    GpuResourceData() = default;
    //! A copy is never locked, and assigning leaves the lock state as it was
    GpuResourceData(const GpuResourceData&) {}
    GpuResourceData& operator=(const GpuResourceData&) { return *this; }
    virtual ~GpuResourceData() = default;

    bool isLocked() const { return Locked.load(std::memory_order_acquire); }

    //! \exception std::logic_error when already locked
    void _lock();
    void _unlock() { Locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> Locked{false};
};

//! An image in memory, rows top to bottom, rows of getRowPitch() bytes
class PixelData : public GpuResourceData {
public:
    //! \exception std::invalid_argument for an unknown format
    PixelData(uint32_t width, uint32_t height, PixelFormat format = PF_RGBA8);

    static std::shared_ptr<PixelData> create(uint32_t width, uint32_t height,
                                             PixelFormat format = PF_RGBA8) {
        return std::make_shared<PixelData>(width, height, format);
    }
    //! Images of this renderer are flat, so the depth must be 1
    //! \exception std::invalid_argument for another depth
    static std::shared_ptr<PixelData> create(uint32_t width, uint32_t height, uint32_t depth,
                                             PixelFormat format);

    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }
    uint32_t getDepth() const { return 1; }
    PixelFormat getFormat() const { return Format; }
    //! Bytes from one row to the next
    uint32_t getRowPitch() const { return Width * PixelUtil::getNumElemBytes(Format); }
    //! Bytes of the whole image
    uint32_t getSize() const { return getRowPitch() * Height; }

    std::vector<uint8_t>& getData() { return Bytes; }
    const std::vector<uint8_t>& getData() const { return Bytes; }

    //! The colour as 0xRRGGBBAA, whatever the byte order of the format
    //! \exception std::out_of_range outside the image
    uint32_t getColorAt(uint32_t x, uint32_t y) const;
    void setColorAt(uint32_t x, uint32_t y, uint32_t rgba);

private:
    size_t byteAt(uint32_t x, uint32_t y) const;

    uint32_t Width;
    uint32_t Height;
    PixelFormat Format;
    std::vector<uint8_t> Bytes;
};

//! A rectangle of an image's pixels, from its top left corner
struct PixelRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const PixelRect&) const = default;
};

enum TextureUsage : int {
    //! Written once, at creation
    TU_STATIC = 0x1,
    //! Rewritten often (writeData with discard)
    TU_DYNAMIC = 0x2,
    TU_DEFAULT = TU_STATIC,
};

namespace ct {

//! The render thread's form of a texture: its pixels, rewritten only on the render thread. It
//! keeps which pixels changed since the GL last took them, and which tiles of the image hold
//! content: pixels that are not transparent black (all four channels zero).
class Texture {
public:
    //! The side of the square tiles in which content is kept, in pixels
    static constexpr uint32_t FineContentTile = 4;
    //! The side of the tiles of the content rectangles handed out by default, in pixels
    static constexpr uint32_t ContentTile = 16;
    //! At most this many content rectangles are handed out by default; more are joined into
    //! their bounds
    static constexpr size_t MaxContentRects = 24;

    explicit Texture(const PixelData& pixels);

    //! A copy of the pixels as they stand
    PixelData getPixels() const;
    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }

    //! Replaces the pixels with the data's; the data has the texture's size and format
    void writeData(const PixelData& data, bool discardEntireBuffer);
    //! Replaces only the pixels inside the rectangles (cut to the image) with the data's; the
    //! data has the texture's size and format
    void writeRects(const PixelData& data, const std::vector<PixelRect>& rects);

    //! Writes done so far, and how many of them discarded the previous contents
    uint64_t getWritesDone() const;
    uint64_t getDiscardingWritesDone() const;

    //! Hands the pixels and the rectangles changed since the last call (the whole image when
    //! everything is asked for) to the upload, under the texture's lock, and forgets them
    void takeChanges(bool everything,
                     const std::function<void(const PixelData& pixels,
                                              const std::vector<PixelRect>& changed)>& upload);

    //! Rectangles, in whole tiles of the side (a multiple of FineContentTile) cut to the image,
    //! that together cover every pixel with content; none for an image that is wholly
    //! transparent black. More than the most rectangles are joined into their bounds.
    std::vector<PixelRect> getContentRects(uint32_t tile = ContentTile,
                                           size_t most = MaxContentRects) const;

private:
    //! Marks the rectangle changed and finds again which of its tiles hold content
    void changed(const PixelRect& rect);

    const uint32_t Width;
    const uint32_t Height;
    mutable std::mutex Lock;
    PixelData Pixels;
    uint64_t Writes = 0;
    uint64_t DiscardingWrites = 0;
    //! Changed since the GL last took them; the whole image when ChangedAll
    std::vector<PixelRect> Changed;
    bool ChangedAll = true;
    uint32_t TileColumns;
    uint32_t TileRows;
    //! Per fine tile, row after row: whether it holds content
    std::vector<uint8_t> TileContent;
};

} // namespace ct

class Texture;
using HTexture = TResourceHandle<Texture>;

//! An image the renderer samples
class Texture : public Resource {
public:
    Texture(const PixelData& pixels, int usage = TU_DEFAULT, bool hwGammaCorrection = false);

    //! A new static texture from a copy of the pixels
    static HTexture create(const PixelData& pixels);
    //! A new texture from a copy of the pixels
    //! \exception std::invalid_argument for null pixels
    static HTexture create(const std::shared_ptr<PixelData>& pixels, int usage = TU_DEFAULT,
                           bool hwGammaCorrection = false);

    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }
    PixelFormat getFormat() const { return Format; }
    int getUsage() const { return Usage; }
    bool isHardwareGammaEnabled() const { return HardwareGamma; }
    //! A copy of the pixels as the render thread has them
    PixelData getPixels() const { return Core->getPixels(); }
    const std::shared_ptr<ct::Texture>& getCore() const { return Core; }

    //! Uploads the data into the texture. The data stays locked until the render thread has
    //! copied it, which happens with the render thread's next submit (at once when the render
    //! thread does not run). Discarding the whole previous contents needs a dynamic texture.
    //! \exception std::out_of_range for a face or mip level other than 0
    //! \exception std::invalid_argument for null data, data of another size or format, or a
    //!            discarding write to a static texture
    //! \exception std::logic_error when the data is still locked by an earlier upload
    void writeData(const std::shared_ptr<PixelData>& data, uint32_t face = 0, uint32_t mipLevel = 0,
                   bool discardEntireBuffer = false);
    //! Uploads only the rectangles of the data that changed; the texture keeps its other pixels.
    //! Locks the data as writeData does.
    //! \exception std::invalid_argument for null data, or data of another size or format
    //! \exception std::logic_error when the data is still locked by an earlier upload
    void writeData(const std::shared_ptr<PixelData>& data, const std::vector<PixelRect>& changed);

private:
    //! \exception std::invalid_argument for null data, or data of another size or format
    void checkWritable(const std::shared_ptr<PixelData>& data) const;
    //! Runs the upload on the render thread, at once when that does not run
    void upload(std::function<void()> upload);

    std::shared_ptr<ct::Texture> Core;
    uint32_t Width;
    uint32_t Height;
    PixelFormat Format;
    int Usage;
    bool HardwareGamma;
};

} // namespace bs
