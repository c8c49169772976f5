/*
 * Loads PNG and JPEG files into textures through FFmpeg. The import reads the whole file into
 * memory, picks the decoder by the file name's extension and hands the bytes to decodeImage, which
 * decodes one frame, converts it to RGBA and copies it row by row into a PixelData. Failures found
 * on the way are thrown as std::runtime_error; the FFmpeg objects sit in unique_ptr owners, so a
 * throw at any step frees what was made before it.
 */
#include "bsf/Importer.h"
#include "bsf/Texture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace bs {
namespace {

//! Larger images are refused before their pixels are allocated: a few bytes of a file can claim
//! any size
constexpr int MAX_IMAGE_SIDE = 16384;
// Bounds the area as well as the sides: 16384 x 4096 is exactly 67108864 pixels and passes, while
// 16384 x 16384 keeps to the side limit but has four times too many.
constexpr int64_t MAX_IMAGE_PIXELS = 8192 * 8192;

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct ImageDeleter {
    // av_image_alloc puts the image in one block, so freeing the first plane's pointer frees it
    // all.
    void operator()(uint8_t* image) const { av_freep(&image); }
};

} // namespace

std::shared_ptr<PixelData> decodeImage(const uint8_t* data, size_t size, bool png) {
    // av_new_packet takes an int and adds the padding itself, so size plus padding must fit an
    // int.
    if (size == 0 || size > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        throw std::runtime_error("no image data");

    const AVCodec* codec = avcodec_find_decoder(png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
    if (!codec)
        throw std::runtime_error("no image decoder");

    std::unique_ptr<AVCodecContext, CodecContextDeleter> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!context || !packet || !frame)
        throw std::runtime_error("out of memory");

    // One thread: the image is decoded on the caller's thread and nothing outlives the call
    context->thread_count = 1;
    // Must be set before data is sent: the decoder checks it once it knows the dimensions, while
    // the side limit is tested only on the finished frame.
    context->max_pixels = MAX_IMAGE_PIXELS;
    int result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0)
        throw std::runtime_error("cannot open the image decoder: " + ErrorText(result));

    // The decoder may read a little past the data, so the packet carries zeroed padding
    result = av_new_packet(packet.get(), static_cast<int>(size));
    if (result < 0)
        throw std::runtime_error("out of memory");
    std::copy(data, data + size, packet->data);

    result = avcodec_send_packet(context.get(), packet.get());
    if (result < 0)
        throw std::runtime_error("cannot decode the image: " + ErrorText(result));
    // A null packet marks the end of input, so a decoder that holds a frame back gives it out now
    // instead of asking for more data.
    avcodec_send_packet(context.get(), nullptr);
    result = avcodec_receive_frame(context.get(), frame.get());
    if (result < 0)
        throw std::runtime_error("cannot decode the image: " + ErrorText(result));

    const int width = frame->width;
    const int height = frame->height;
    if (width <= 0 || height <= 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        throw std::runtime_error("image size out of range");

    std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                       AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler)
        throw std::runtime_error("unsupported pixel format of the image");

    // The converter writes whole vector blocks, past the end of a short row: it converts into
    // rows of an aligned size, which are then copied to the tightly packed pixels
    uint8_t* converted[4] = {};
    int convertedStride[4] = {};
    if (av_image_alloc(converted, convertedStride, width, height, AV_PIX_FMT_RGBA, 64) < 0)
        throw std::runtime_error("out of memory");
    const std::unique_ptr<uint8_t, ImageDeleter> convertedOwner(converted[0]);
    // Gives the number of rows written, so an error code and a partial conversion both fail the
    // comparison.
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, converted,
                  convertedStride) != height)
        throw std::runtime_error("cannot convert the image's pixels");

    auto pixels = PixelData::create(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // The two sides step differently: at width 3 a packed row is 12 bytes but a converted row
    // takes 64, so a single block copy would carry padding into the pixels.
    for (int row = 0; row < height; ++row) {
        const uint8_t* source = converted[0] + static_cast<ptrdiff_t>(row) * convertedStride[0];
        std::copy(source, source + rowBytes, pixels->getData().data() + row * rowBytes);
    }
    return pixels;
}

bool TextureImporter::isExtensionSupported(const std::string& extension) const {
    // Expects lower case without the leading dot, whereas import lowers the case itself and
    // compares with the dot.
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

std::shared_ptr<Resource> TextureImporter::import(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read '" + path + "'");
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // Any extension but .png goes to the JPEG decoder; an empty file arrives with size 0 and is
    // refused there.
    const auto pixels = decodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    extension == ".png");
    return std::make_shared<Texture>(*pixels);
}

} // namespace bs
