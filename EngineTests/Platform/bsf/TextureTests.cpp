#include "bsf/CoreThread.h"
#include "bsf/Importer.h"
#include "bsf/Texture.h"

#include <catch2/catch.hpp>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

TEST_CASE("Pixel data of either format has four bytes a pixel and keeps its channel order",
          "[bsf][texture]") {
    for (const bs::PixelFormat format : {bs::PF_RGBA8, bs::PF_BGRA8}) {
        CAPTURE(format);
        CHECK(bs::PixelUtil::getNumElemBytes(format) == 4);

        const auto pixels = bs::PixelData::create(3, 2, 1, format);
        CHECK(pixels->getRowPitch() == 12);
        CHECK(pixels->getSize() == 24);
        CHECK(pixels->getData().size() == 24);
        CHECK_FALSE(pixels->isLocked());

        pixels->setColorAt(2, 1, 0x11223344);
        CHECK(pixels->getColorAt(2, 1) == 0x11223344);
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
    CHECK(core->getWritesDone() == 0);
    // A second upload of the same data must wait for the first
    CHECK_THROWS_AS(texture->writeData(pixels, 0, 0, true), std::logic_error);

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
    CHECK(core->getDiscardingWritesDone() == 1);
    bs::CoreThread::shutDown();
}

TEST_CASE("A texture refuses writes it cannot take, leaving the data unlocked", "[bsf][texture]") {
    const auto pixels = bs::PixelData::create(2, 2);
    const bs::HTexture still = bs::Texture::create(pixels);
    const bs::HTexture dynamic = bs::Texture::create(pixels, bs::TU_DYNAMIC, true);
    CHECK(dynamic->isHardwareGammaEnabled());

    CHECK_THROWS_AS(still->writeData(pixels, 0, 0, true), std::invalid_argument);
    CHECK_THROWS_AS(dynamic->writeData(pixels, 1, 0, true), std::out_of_range);
    CHECK_THROWS_AS(dynamic->writeData(pixels, 0, 1, true), std::out_of_range);
    CHECK_THROWS_AS(dynamic->writeData(nullptr), std::invalid_argument);
    CHECK_THROWS_AS(dynamic->writeData(bs::PixelData::create(2, 3)), std::invalid_argument);
    CHECK_THROWS_AS(dynamic->writeData(bs::PixelData::create(2, 2, bs::PF_BGRA8)),
                    std::invalid_argument);
    CHECK_THROWS_AS(bs::Texture::create(std::shared_ptr<bs::PixelData>()), std::invalid_argument);
    CHECK_FALSE(pixels->isLocked());

    // Without a render thread the upload is done at once
    pixels->setColorAt(0, 0, 0x01020304);
    dynamic->writeData(pixels, 0, 0, true);
    CHECK_FALSE(pixels->isLocked());
    CHECK(dynamic->getPixels().getColorAt(0, 0) == 0x01020304);
    CHECK(still->getPixels().getColorAt(0, 0) == 0);
}

TEST_CASE("Small JPEG images decode to their own pixels, whatever their row length",
          "[bsf][texture]") {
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
