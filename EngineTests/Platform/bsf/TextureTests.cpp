/*
 * Checks pixel storage, JPEG decoding and the two halves of a texture: bs::Texture, which accepts
 * uploads, and bs::ct::Texture behind it, which holds the copied pixels and tracks content and
 * changes. With the CoreThread started, an upload checks its arguments, locks the pixel data and
 * queues the copy; submitAll(true) runs the queue, after which the lock is off. Without that
 * thread the copy is made within the call. Tests that need the queue therefore start the thread
 * before their first texture and shut it down last.
 */
#include "bsf/CoreThread.h"
#include "bsf/Importer.h"
#include "bsf/Texture.h"

#include <catch2/catch.hpp>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

TEST_CASE("Pixel data of either format has four bytes a pixel and keeps its channel order",
          "[bsf][texture]") {
    for (const bs::PixelFormat format : {bs::PF_RGBA8, bs::PF_BGRA8}) {
        CAPTURE(format);
        CHECK(bs::PixelUtil::getNumElemBytes(format) == 4);

        const auto pixels = bs::PixelData::create(3, 2, 1, format);
        // Rows are packed without padding: 3 pixels of 4 bytes are 12, and two rows are 24.
        CHECK(pixels->getRowPitch() == 12);
        CHECK(pixels->getSize() == 24);
        CHECK(pixels->getData().size() == 24);
        CHECK_FALSE(pixels->isLocked());

        pixels->setColorAt(2, 1, 0x11223344);
        CHECK(pixels->getColorAt(2, 1) == 0x11223344);
        // One row of 12 bytes plus two pixels of 4 lead to pixel (2, 1). Colours are passed as
        // 0xRRGGBBAA for both formats, so red is 0x11; only the places of red and blue in memory
        // differ.
        const uint8_t* written = pixels->getData().data() + 12 + 8;
        if (format == bs::PF_RGBA8)
            CHECK((written[0] == 0x11 && written[2] == 0x33));
        else
            CHECK((written[0] == 0x33 && written[2] == 0x11));
        CHECK((written[1] == 0x22 && written[3] == 0x44));
    }

    CHECK_THROWS_AS(bs::PixelData::create(2, 2, 2, bs::PF_RGBA8), std::invalid_argument);
    CHECK_THROWS_AS(bs::PixelUtil::getNumElemBytes(static_cast<bs::PixelFormat>(9)),
                    std::invalid_argument);
    CHECK_THROWS_AS(bs::PixelData(2, 2).getColorAt(2, 0), std::out_of_range);
}

TEST_CASE("An upload keeps the pixel data locked until the render thread has copied it",
          "[bsf][texture]") {
    bs::CoreThread::startUp();
    const auto pixels = bs::PixelData::create(2, 2, 1, bs::PF_BGRA8);
    const bs::HTexture texture = bs::Texture::create(pixels, bs::TU_DYNAMIC);
    REQUIRE(texture);
    CHECK(texture->getUsage() == bs::TU_DYNAMIC);
    CHECK_FALSE(texture->isHardwareGammaEnabled());
    const auto core = texture->getCore();

    pixels->setColorAt(1, 1, 0xAABBCCDD);
    texture->writeData(pixels, 0, 0, true);
    CHECK(pixels->isLocked());
    // The copy is only queued so far. Creating the texture from pixel data does not count as a
    // write either, since the count is 1 after the queue has run.
    CHECK(core->getWritesDone() == 0);
    // A second upload of the same data must wait for the first
    CHECK_THROWS_AS(texture->writeData(pixels, 0, 0, true), std::logic_error);

    // With true the call returns after the queued work is done, which the checks below rely on.
    bs::gCoreThread().submitAll(true);
    CHECK_FALSE(pixels->isLocked());
    CHECK(core->getWritesDone() == 1);
    CHECK(core->getDiscardingWritesDone() == 1);
    CHECK(texture->getPixels().getColorAt(1, 1) == 0xAABBCCDD);
    CHECK(texture->getPixels().getFormat() == bs::PF_BGRA8);

    // A copy of locked data is free to write
    texture->writeData(pixels);
    const bs::PixelData copy = *pixels;
    CHECK_FALSE(copy.isLocked());
    bs::gCoreThread().submitAll(true);
    CHECK(core->getWritesDone() == 2);
    // The second upload did not ask to discard, so only the total moved.
    CHECK(core->getDiscardingWritesDone() == 1);
    bs::CoreThread::shutDown();
}

TEST_CASE("A texture refuses writes it cannot take, leaving the data unlocked", "[bsf][texture]") {
    const auto pixels = bs::PixelData::create(2, 2);
    const bs::HTexture still = bs::Texture::create(pixels);
    const bs::HTexture dynamic = bs::Texture::create(pixels, bs::TU_DYNAMIC, true);
    CHECK(dynamic->isHardwareGammaEnabled());

    // Discarding the old content is refused here because this texture was not made dynamic.
    CHECK_THROWS_AS(still->writeData(pixels, 0, 0, true), std::invalid_argument);
    CHECK_THROWS_AS(dynamic->writeData(pixels, 1, 0, true), std::out_of_range);
    CHECK_THROWS_AS(dynamic->writeData(pixels, 0, 1, true), std::out_of_range);
    CHECK_THROWS_AS(dynamic->writeData(nullptr), std::invalid_argument);
    CHECK_THROWS_AS(dynamic->writeData(bs::PixelData::create(2, 3)), std::invalid_argument);
    CHECK_THROWS_AS(dynamic->writeData(bs::PixelData::create(2, 2, bs::PF_BGRA8)),
                    std::invalid_argument);
    CHECK_THROWS_AS(bs::Texture::create(std::shared_ptr<bs::PixelData>()), std::invalid_argument);
    // A refused upload must not leave the lock behind, or the next upload of the same data would
    // be refused as well.
    CHECK_FALSE(pixels->isLocked());

    // Without a render thread the upload is done at once
    pixels->setColorAt(0, 0, 0x01020304);
    dynamic->writeData(pixels, 0, 0, true);
    CHECK_FALSE(pixels->isLocked());
    CHECK(dynamic->getPixels().getColorAt(0, 0) == 0x01020304);
    // Both textures were made from these pixels but keep their own copy, so the one not written
    // still reads 0.
    CHECK(still->getPixels().getColorAt(0, 0) == 0);
}

TEST_CASE("Small JPEG images decode to their own pixels, whatever their row length",
          "[bsf][texture]") {
    // The sides of the 3 by 5 image fit neither JPEG's blocks of 8 pixels nor a row alignment of 4
    // bytes: its rows take 9 bytes as RGB, which padding would make 12.
    const auto [file, width, height] = GENERATE(
        table<const char*, uint32_t, uint32_t>({{"red-8x8.jpg", 8, 8}, {"red-3x5.jpg", 3, 5}}));
    CAPTURE(file);
    std::ifstream stream(std::string(KORVANESH_TEST_FIXTURES "/Assets/") + file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream),
                            std::istreambuf_iterator<char>()};
    REQUIRE_FALSE(bytes.empty());

    const auto pixels =
        bs::decodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    REQUIRE(pixels->getWidth() == width);
    REQUIRE(pixels->getHeight() == height);
    // Required, because the loops below index by this size. For 3 by 5 it is 60 bytes, and the
    // last pixel starts at (4 * 3 + 2) * 4 = 56.
    REQUIRE(pixels->getData().size() == size_t(width) * height * 4);
    // Every pixel is the encoded red, within the loss of the format
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = pixels->getData().data() + (size_t(y) * width + x) * 4;
            CHECK(pixel[0] > 220);
            CHECK(pixel[1] < 40);
            CHECK(pixel[2] < 40);
            CHECK(pixel[3] == 255);
        }
    }
}

TEST_CASE("A texture keeps where its content lies, in tiles, and what changed since the GL took "
          "it",
          "[bsf][texture]") {
    // 56 by 20: tiles of 16 make four columns (the last 8 wide) and two rows (the last 4 high)
    const auto pixels = bs::PixelData::create(56, 20, 1, bs::PF_RGBA8);
    bs::ct::Texture texture(*pixels);
    // Returns the rectangles handed to the callback, or none if it is not called.
    const auto takeChanges = [&](bool everything) {
        std::vector<bs::PixelRect> taken;
        texture.takeChanges(everything,
                            [&](const bs::PixelData&, const std::vector<bs::PixelRect>& changed) {
                                taken = changed;
                            });
        return taken;
    };

    SECTION("Transparent black is no content, any other channel is") {
        CHECK(texture.getContentRects().empty());
        // The first colour is red with no alpha, the second black with an alpha of 1; either is
        // enough to count as content.
        for (const uint32_t colour : {0xFF000000u, 0x00000001u}) {
            CAPTURE(colour);
            pixels->setColorAt(55, 19, colour);
            texture.writeData(*pixels, true);
            // 55 / 16 = 3 and 19 / 16 = 1 pick the tile at (48, 16), which the image's edges cut
            // to 8 by 4.
            CHECK(texture.getContentRects() == std::vector{bs::PixelRect{48, 16, 8, 4}});
        }
        pixels->setColorAt(55, 19, 0);
        texture.writeData(*pixels, true);
        CHECK(texture.getContentRects().empty());
    }

    SECTION("Content in tiles of the same columns joins into one rectangle, apart tiles do not") {
        pixels->setColorAt(0, 0, 0xFFFFFFFF);
        pixels->setColorAt(17, 0, 0xFFFFFFFF);
        pixels->setColorAt(3, 19, 0xFFFFFFFF);
        pixels->setColorAt(16, 19, 0xFFFFFFFF);
        pixels->setColorAt(55, 10, 0xFFFFFFFF);
        texture.writeData(*pixels, true);
        // Both rows have content in columns 0 and 1, so their runs join over the full height.
        // Column 2 is empty, which keeps the tile at 48 apart, and that one has content in the
        // first row only.
        CHECK(texture.getContentRects() ==
              std::vector{bs::PixelRect{0, 0, 32, 20}, bs::PixelRect{48, 0, 8, 16}});
    }

    SECTION("Content is handed out in finer tiles when asked, and joined at the most asked for") {
        pixels->setColorAt(0, 0, 0xFFFFFFFF);
        pixels->setColorAt(17, 0, 0xFFFFFFFF);
        pixels->setColorAt(3, 19, 0xFFFFFFFF);
        pixels->setColorAt(55, 10, 0xFFFFFFFF);
        texture.writeData(*pixels, true);
        // With tiles of 4, listed row by row, pixel (55, 10) falls in the one at (52, 8).
        CHECK(texture.getContentRects(4, 10) ==
              std::vector{bs::PixelRect{0, 0, 4, 4}, bs::PixelRect{16, 0, 4, 4},
                          bs::PixelRect{52, 8, 4, 4}, bs::PixelRect{0, 16, 4, 4}});
        CHECK(texture.getContentRects(8, 10) ==
              std::vector{bs::PixelRect{0, 0, 8, 8}, bs::PixelRect{16, 0, 8, 8},
                          bs::PixelRect{48, 8, 8, 8}, bs::PixelRect{0, 16, 8, 4}});
        // Four rectangles are over the most of 3, so a single one covers them all, here the whole
        // image.
        CHECK(texture.getContentRects(4, 3) == std::vector{bs::PixelRect{0, 0, 56, 20}});
        for (const uint32_t tile : {0u, 6u})
            CHECK_THROWS_AS(texture.getContentRects(tile), std::invalid_argument);
    }

    SECTION("A write of rectangles copies only inside them and finds their content again") {
        // A new texture counts as wholly changed, and taking the changes clears them, so the next
        // call finds none.
        CHECK(takeChanges(false) == std::vector{bs::PixelRect{0, 0, 56, 20}});
        CHECK(takeChanges(false).empty());

        for (uint32_t y = 0; y < 20; ++y) {
            for (uint32_t x = 0; x < 56; ++x)
                pixels->setColorAt(x, y, 0x11223344);
        }
        // The second rectangle reaches past the image and is cut to it
        texture.writeRects(*pixels, {bs::PixelRect{1, 2, 3, 4}, bs::PixelRect{52, 18, 10, 10}});
        CHECK(texture.getWritesDone() == 1);
        const bs::PixelData written = texture.getPixels();
        CHECK(written.getColorAt(1, 2) == 0x11223344);
        CHECK(written.getColorAt(3, 5) == 0x11223344);
        CHECK(written.getColorAt(4, 5) == 0);
        CHECK(written.getColorAt(0, 2) == 0);
        CHECK(written.getColorAt(55, 19) == 0x11223344);
        CHECK(written.getColorAt(51, 19) == 0);
        // Content is tracked by whole tiles, so 3 by 4 written pixels give a rectangle of 16 by
        // 16, while the changes below keep the exact rectangles.
        CHECK(texture.getContentRects() ==
              std::vector{bs::PixelRect{0, 0, 16, 16}, bs::PixelRect{48, 16, 8, 4}});

        CHECK(takeChanges(false) ==
              std::vector{bs::PixelRect{1, 2, 3, 4}, bs::PixelRect{52, 18, 4, 2}});
        CHECK(takeChanges(false).empty());
        // A new upload of the GL asks for everything
        CHECK(takeChanges(true) == std::vector{bs::PixelRect{0, 0, 56, 20}});
    }

    SECTION("Many changes are taken as one of the whole image") {
        CHECK(takeChanges(false).size() == 1);
        // The loop makes one change more than the cap, and i % 56 keeps x inside the image. The
        // pixels are still transparent black, so a change counts even where no content appears.
        for (uint32_t i = 0; i <= bs::ct::Texture::MaxContentRects; ++i)
            texture.writeRects(*pixels, {bs::PixelRect{i % 56, 0, 1, 1}});
        CHECK(takeChanges(false) == std::vector{bs::PixelRect{0, 0, 56, 20}});
    }
}

TEST_CASE("A texture's upload of rectangles checks the data and locks it until copied",
          "[bsf][texture]") {
    bs::CoreThread::startUp();
    const auto pixels = bs::PixelData::create(4, 4, 1, bs::PF_BGRA8);
    const bs::HTexture texture = bs::Texture::create(pixels, bs::TU_DYNAMIC);

    CHECK_THROWS_AS(texture->writeData(nullptr, {bs::PixelRect{0, 0, 1, 1}}),
                    std::invalid_argument);
    CHECK_THROWS_AS(texture->writeData(bs::PixelData::create(4, 4), {bs::PixelRect{0, 0, 1, 1}}),
                    std::invalid_argument);

    pixels->setColorAt(0, 0, 0xAABBCCDD);
    pixels->setColorAt(3, 3, 0xAABBCCDD);
    // Only the lower right 2 by 2 pixels are copied, so (0, 0) stays 0 in the texture although it
    // was set in the data.
    texture->writeData(pixels, {bs::PixelRect{2, 2, 2, 2}});
    CHECK(pixels->isLocked());
    // The lock covers the whole pixel data, so a rectangle that does not overlap the pending one
    // is refused too.
    CHECK_THROWS_AS(texture->writeData(pixels, {bs::PixelRect{0, 0, 1, 1}}), std::logic_error);
    bs::gCoreThread().submitAll(true);
    CHECK_FALSE(pixels->isLocked());
    CHECK(texture->getPixels().getColorAt(3, 3) == 0xAABBCCDD);
    CHECK(texture->getPixels().getColorAt(0, 0) == 0);
    // A write of rectangles keeps the rest of the texture, so it must not count as discarding.
    CHECK(texture->getCore()->getDiscardingWritesDone() == 0);
    bs::CoreThread::shutDown();
}
