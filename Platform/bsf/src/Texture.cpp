/*
 * Holds images in memory and carries writes to them from the calling thread to the core thread.
 * The outer Texture checks a write, locks the caller's pixel data and queues a command; the
 * command copies the pixels into the ct::Texture and unlocks the data. The ct::Texture guards its
 * state with one mutex and notes two things for each change: the rectangles still to be uploaded,
 * which takeChanges hands out and then forgets, and which fine tiles hold content, from which
 * getContentRects builds its rectangles.
 */
#include "bsf/Texture.h"

#include "bsf/CoreThread.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bs {

uint32_t PixelUtil::getNumElemBytes(PixelFormat format) {
    switch (format) {
    case PF_RGBA8:
    case PF_BGRA8:
        // byteAt, HasContent and writeRects count 4 bytes per pixel themselves, so a format of
        // another size would need changes there too.
        return 4;
    }
    throw std::invalid_argument("PixelUtil: unknown pixel format " +
                                std::to_string(static_cast<uint32_t>(format)));
}

void GpuResourceData::_lock() {
    // exchange sets the flag and returns its old value in one step, so of two threads locking at
    // once only one succeeds and the other throws instead of waiting.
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
    // The result is packed as 0xRRGGBBAA for both formats; only red and blue trade places in
    // memory. Opaque red is 0xFF0000FF, whether stored as FF 00 00 FF (RGBA) or 00 00 FF FF
    // (BGRA).
    const bool bgra = Format == PF_BGRA8;
    const uint32_t red = Bytes[at + (bgra ? 2 : 0)];
    const uint32_t blue = Bytes[at + (bgra ? 0 : 2)];
    return red << 24 | static_cast<uint32_t>(Bytes[at + 1]) << 16 | blue << 8 | Bytes[at + 3];
}

void PixelData::setColorAt(uint32_t x, uint32_t y, uint32_t rgba) {
    // The reverse of getColorAt: 0x11223344 is stored as 11 22 33 44 for RGBA and as 33 22 11 44
    // for BGRA.
    const size_t at = byteAt(x, y);
    const bool bgra = Format == PF_BGRA8;
    Bytes[at + (bgra ? 2 : 0)] = static_cast<uint8_t>(rgba >> 24);
    Bytes[at + 1] = static_cast<uint8_t>(rgba >> 16);
    Bytes[at + (bgra ? 0 : 2)] = static_cast<uint8_t>(rgba >> 8);
    Bytes[at + 3] = static_cast<uint8_t>(rgba);
}

namespace ct {
namespace {

//! The rectangle cut to an image of the size; empty when it lies outside
PixelRect Cut(const PixelRect& rect, uint32_t width, uint32_t height) {
    // Limiting the corner first keeps the subtractions below from wrapping around. In an image 100
    // wide, x 90 with width 20 becomes width 10, and x 120 becomes x 100 with width 0.
    const uint32_t left = std::min(rect.x, width);
    const uint32_t top = std::min(rect.y, height);
    return PixelRect{left, top, std::min(rect.width, width - left),
                     std::min(rect.height, height - top)};
}

//! Whether a pixel in the rectangle is not transparent black
bool HasContent(const PixelData& pixels, const PixelRect& rect) {
    // The rectangle must lie within the image, as nothing is checked here; callers pass it through
    // Cut first. A pixel with alpha 0 but some colour counts as content.
    const uint8_t* row = pixels.getData().data() +
                         static_cast<size_t>(rect.y) * pixels.getRowPitch() +
                         static_cast<size_t>(rect.x) * 4;
    const size_t bytes = static_cast<size_t>(rect.width) * 4;
    for (uint32_t y = 0; y < rect.height; ++y, row += pixels.getRowPitch()) {
        // Eight bytes at a time, a tile's row being a few words
        uint64_t any = 0;
        size_t i = 0;
        for (; i + sizeof(any) <= bytes; i += sizeof(any)) {
            uint64_t word = 0;
            std::memcpy(&word, row + i, sizeof(word));
            any |= word;
        }
        for (; i < bytes; ++i)
            any |= row[i];
        if (any != 0)
            return true;
    }
    return false;
}

} // namespace

Texture::Texture(const PixelData& pixels)
    : Width(pixels.getWidth()), Height(pixels.getHeight()), Pixels(pixels),
      TileColumns((pixels.getWidth() + FineContentTile - 1) / FineContentTile),
      TileRows((pixels.getHeight() + FineContentTile - 1) / FineContentTile),
      TileContent(static_cast<size_t>(TileColumns) * TileRows, 0) {
    // Marks the whole image for the first upload and fills the tile map. No lock is needed, since
    // no other thread can know the object yet.
    changed(PixelRect{0, 0, Pixels.getWidth(), Pixels.getHeight()});
}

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
    changed(PixelRect{0, 0, Pixels.getWidth(), Pixels.getHeight()});
}

void Texture::writeRects(const PixelData& data, const std::vector<PixelRect>& rects) {
    std::lock_guard<std::mutex> guard(Lock);
    const size_t pitch = Pixels.getRowPitch();
    for (const PixelRect& given : rects) {
        const PixelRect rect = Cut(given, Pixels.getWidth(), Pixels.getHeight());
        if (rect.width == 0 || rect.height == 0)
            continue;
        for (uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
            // One offset serves both images, so data must be a full image of the same size and
            // format, not just the changed part.
            const size_t at = y * pitch + static_cast<size_t>(rect.x) * 4;
            std::copy_n(data.getData().begin() + static_cast<ptrdiff_t>(at), rect.width * 4,
                        Pixels.getData().begin() + static_cast<ptrdiff_t>(at));
        }
        // Has to follow the copying, because it looks at the new pixels to update the tile map.
        changed(rect);
    }
    ++Writes;
}

uint64_t Texture::getWritesDone() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Writes;
}

uint64_t Texture::getDiscardingWritesDone() const {
    std::lock_guard<std::mutex> guard(Lock);
    return DiscardingWrites;
}

void Texture::takeChanges(
    bool everything,
    const std::function<void(const PixelData&, const std::vector<PixelRect>&)>& upload) {
    // The lock is held during the upload, so the callback must not call this texture's locking
    // methods, or it would deadlock. With nothing changed it is still called, with an empty list.
    std::lock_guard<std::mutex> guard(Lock);
    if (everything || ChangedAll)
        upload(Pixels, {PixelRect{0, 0, Pixels.getWidth(), Pixels.getHeight()}});
    else
        upload(Pixels, Changed);
    // Cleared only after the upload returned, so changes stay noted if it throws.
    Changed.clear();
    ChangedAll = false;
}

void Texture::changed(const PixelRect& rect) {
    // Callers hold the lock. Once the whole image is marked, single rectangles add nothing until
    // takeChanges resets the mark.
    if (!ChangedAll) {
        // Many small changes are uploaded as one
        if (Changed.size() >= MaxContentRects ||
            (rect.width == Pixels.getWidth() && rect.height == Pixels.getHeight())) {
            ChangedAll = true;
            Changed.clear();
        } else {
            Changed.push_back(rect);
        }
    }

    // Rounds the start down and the end up, the end being exclusive. If a fine tile were 16
    // pixels, x 20 with width 20 would give columns 1 and 2, as (40 + 15) / 16 is 3.
    const uint32_t firstColumn = rect.x / FineContentTile;
    const uint32_t firstRow = rect.y / FineContentTile;
    const uint32_t lastColumn = (rect.x + rect.width + FineContentTile - 1) / FineContentTile;
    const uint32_t lastRow = (rect.y + rect.height + FineContentTile - 1) / FineContentTile;
    for (uint32_t row = firstRow; row < lastRow; ++row) {
        for (uint32_t column = firstColumn; column < lastColumn; ++column) {
            // Examines the whole tile, not just the changed part: the rest may still hold content,
            // and a tile that was erased has to go back to 0.
            const PixelRect tile = Cut(PixelRect{column * FineContentTile, row * FineContentTile,
                                                 FineContentTile, FineContentTile},
                                       Pixels.getWidth(), Pixels.getHeight());
            TileContent[static_cast<size_t>(row) * TileColumns + column] =
                HasContent(Pixels, tile) ? 1 : 0;
        }
    }
}

std::vector<PixelRect> Texture::getContentRects(uint32_t tile, size_t most) const {
    if (tile == 0 || tile % FineContentTile != 0)
        throw std::invalid_argument("Texture: content tiles are whole fine tiles");
    std::lock_guard<std::mutex> guard(Lock);
    // The tiles asked for, each holding content when one of its fine tiles does
    const uint32_t span = tile / FineContentTile;
    const uint32_t columns = (TileColumns + span - 1) / span;
    const uint32_t rows = (TileRows + span - 1) / span;
    std::vector<uint8_t> content(static_cast<size_t>(columns) * rows, 0);
    for (uint32_t row = 0; row < TileRows; ++row) {
        for (uint32_t column = 0; column < TileColumns; ++column) {
            content[static_cast<size_t>(row / span) * columns + column / span] |=
                TileContent[static_cast<size_t>(row) * TileColumns + column];
        }
    }

    // Runs of content tiles in each row, a run joined with the one of the same columns above
    std::vector<PixelRect> rects;
    // Indices into rects of the runs in the row above. They stay valid when rects grows, which
    // pointers might not.
    std::vector<size_t> openAbove;
    for (uint32_t row = 0; row < rows; ++row) {
        std::vector<size_t> open;
        for (uint32_t column = 0; column < columns;) {
            if (content[static_cast<size_t>(row) * columns + column] == 0) {
                ++column;
                continue;
            }
            const uint32_t first = column;
            while (column < columns && content[static_cast<size_t>(row) * columns + column] != 0)
                ++column;
            const PixelRect run{first * tile, row * tile, (column - first) * tile, tile};
            // Only a run with the same start and width is extended. For rows 110, 110, 011 and
            // tiles of 32, the first two rows make one rectangle of 64 by 64 at (0, 0), and the
            // third starts a new one at (32, 64).
            const auto above = std::find_if(openAbove.begin(), openAbove.end(), [&](size_t index) {
                return rects[index].x == run.x && rects[index].width == run.width;
            });
            if (above != openAbove.end()) {
                rects[*above].height += tile;
                open.push_back(*above);
            } else {
                open.push_back(rects.size());
                rects.push_back(run);
            }
        }
        openAbove = std::move(open);
    }

    for (PixelRect& rect : rects)
        rect = Cut(rect, Pixels.getWidth(), Pixels.getHeight());
    if (rects.size() > most) {
        // More than most rectangles means at least one, so front() is valid even when most is 0;
        // the result is then one rectangle around all.
        PixelRect bounds = rects.front();
        for (const PixelRect& rect : rects) {
            // The far edges are computed before x and y move, as they depend on the old corner.
            // Joining (0, 0, 32, 32) with (64, 32, 32, 32) gives (0, 0, 96, 64).
            const uint32_t right = std::max(bounds.x + bounds.width, rect.x + rect.width);
            const uint32_t bottom = std::max(bounds.y + bounds.height, rect.y + rect.height);
            bounds.x = std::min(bounds.x, rect.x);
            bounds.y = std::min(bounds.y, rect.y);
            bounds.width = right - bounds.x;
            bounds.height = bottom - bounds.y;
        }
        rects = {bounds};
    }
    return rects;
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
    checkWritable(data);
    if (discardEntireBuffer && !(Usage & TU_DYNAMIC))
        throw std::invalid_argument("Texture: only a dynamic texture can discard its contents");

    // Locked after all checks, so a refused write leaves the data unlocked. The command shares the
    // pixels instead of copying them, hence the lock until it has run; writing the same data again
    // before that throws. Capturing Core keeps the target alive even if this Texture is gone by
    // then.
    data->_lock();
    upload([core = Core, data, discardEntireBuffer] {
        core->writeData(*data, discardEntireBuffer);
        data->_unlock();
    });
}

void Texture::writeData(const std::shared_ptr<PixelData>& data,
                        const std::vector<PixelRect>& changed) {
    checkWritable(data);
    data->_lock();
    upload([core = Core, data, changed] {
        core->writeRects(*data, changed);
        data->_unlock();
    });
}

void Texture::checkWritable(const std::shared_ptr<PixelData>& data) const {
    if (!data)
        throw std::invalid_argument("Texture: no pixel data to write");
    // The core object does not check again: it replaces its bytes with those of data, or uses one
    // offset for both images.
    if (data->getWidth() != Width || data->getHeight() != Height || data->getFormat() != Format)
        throw std::invalid_argument("Texture: written data differs in size or format");
}

void Texture::upload(std::function<void()> upload) {
    // Without a core thread the command runs at once on the caller's thread. The parameter hides
    // the method's name, so upload() calls the command and does not recurse.
    if (!CoreThread::isStarted()) {
        upload();
        return;
    }
    gCoreThread().queueCommand(std::move(upload));
}

} // namespace bs
