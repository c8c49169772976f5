/*
 * Encodes computed pictures and sound into a small video file through FFmpeg. WriteVideoClip sets
 * up and opens the encoders, writes the header, then alternates between one picture and the sound
 * that belongs to its time. At the end it drains both encoders and writes the trailer. Small
 * owning types free FFmpeg's objects on every way out, and failed calls become exceptions. The
 * pictures and samples follow from their index alone, so a test can work out what a decoder should
 * return.
 */
#include "Support/VideoClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Korvanesh::Test {
namespace {

// FFmpeg reports errors as negative numbers; zero and positive results both count as success.
void Check(int result, const char* what) {
    if (result >= 0)
        return;
    char error[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(result, error, sizeof(error));
    throw std::runtime_error(std::string("VideoClip: ") + what + ": " + error);
}

template <class T>
T* CheckAllocated(T* allocated, const char* what) {
    if (!allocated)
        throw std::runtime_error(std::string("VideoClip: cannot allocate ") + what);
    return allocated;
}

//! One encoder feeding one stream of the file
struct Encoder {
    Encoder(AVFormatContext* file, AVCodecID id) {
        const AVCodec* codec = CheckAllocated(avcodec_find_encoder(id), "an encoder");
        Context = CheckAllocated(avcodec_alloc_context3(codec), "an encoder context");
        // The stream belongs to the file's context and is freed with it, while the encoder context
        // is freed here. The encoder must therefore not be used after the file is gone.
        Stream = CheckAllocated(avformat_new_stream(file, nullptr), "a stream");
        // Some containers keep the codec's setup data once in the file header and not in the
        // packets. The encoder has to know this before it is opened.
        if (file->oformat->flags & AVFMT_GLOBALHEADER)
            Context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    ~Encoder() { avcodec_free_context(&Context); }

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void Open() {
        Check(avcodec_open2(Context, Context->codec, nullptr), "open an encoder");
        // Has to follow the opening, which is when the encoder fills in its setup data.
        Check(avcodec_parameters_from_context(Stream->codecpar, Context), "describe a stream");
        // Only a wish: writing the header may choose another time base, which is why Encode
        // rescales each packet's times.
        Stream->time_base = Context->time_base;
    }

    //! Encodes the frame (null: the end) and writes what comes out
    void Encode(AVFormatContext* file, const AVFrame* frame) {
        Check(avcodec_send_frame(Context, frame), "encode");
        AVPacket* packet = CheckAllocated(av_packet_alloc(), "a packet");
        while (true) {
            const int result = avcodec_receive_packet(Context, packet);
            // EAGAIN means the encoder wants another frame before it gives more; EOF means it is
            // fully drained after a null frame. Neither is an error.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                break;
            if (result < 0) {
                // Check throws, and the packet is a plain pointer, so it must be freed first.
                av_packet_free(&packet);
                Check(result, "receive a packet");
            }
            // With DamagedPacket 2 and DamagedPackets 3, packets 2, 3 and 4 are wiped. The minimum
            // keeps the wipe inside packets shorter than 8 bytes.
            if (DamagedPacket >= 0 && PacketsWritten >= DamagedPacket &&
                PacketsWritten < DamagedPacket + DamagedPackets)
                std::memset(packet->data, 0, std::min(packet->size, 8));
            ++PacketsWritten;
            // At 10 pictures per second, picture 3 has time 3 in the encoder's units; in a stream
            // counting milliseconds it becomes 300.
            av_packet_rescale_ts(packet, Context->time_base, Stream->time_base);
            packet->stream_index = Stream->index;
            // This call takes over the packet's data and leaves the packet blank, so the loop can
            // use it again.
            const int written = av_interleaved_write_frame(file, packet);
            if (written < 0) {
                av_packet_free(&packet);
                Check(written, "write a packet");
            }
        }
        av_packet_free(&packet);
    }

    AVCodecContext* Context = nullptr;
    AVStream* Stream = nullptr;
    //! The first packet whose first bytes are wiped, -1 for none, and the packets wiped
    int DamagedPacket = -1;
    int DamagedPackets = 1;
    int PacketsWritten = 0;
};

struct OutputFile {
    OutputFile(const std::string& path, const std::string& container) {
        Check(avformat_alloc_output_context2(&Context, nullptr, container.c_str(), path.c_str()),
              "make the file");
    }
    ~OutputFile() {
        // The context does not close its output itself, so this comes before freeing it. Closing
        // does nothing when the file was never opened.
        avio_closep(&Context->pb);
        avformat_free_context(Context);
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    AVFormatContext* Context = nullptr;
};

struct Frame {
    Frame() : Data(CheckAllocated(av_frame_alloc(), "a frame")) {}
    ~Frame() { av_frame_free(&Data); }

    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    AVFrame* Data;
};

//! The video-range luma of a grey level
int Luma(int grey) {
    // Maps 0 to 16, 128 to 125 and 255 to 235.
    return 16 + grey * 219 / 255;
}

void DrawPicture(AVFrame* picture, const VideoClip& clip, int index) {
    // The encoder may still hold the buffer of the picture sent before. This gives the frame its
    // own copy in that case, so drawing cannot change a picture waiting to be encoded.
    Check(av_frame_make_writable(picture), "write a picture");
    for (int y = 0; y < clip.Height; ++y) {
        for (int x = 0; x < clip.Width; ++x) {
            // Rows are linesize bytes apart, which may be more than the width because of padding.
            picture->data[0][y * picture->linesize[0] + x] = static_cast<uint8_t>(
                clip.Detailed ? Luma((x * 3 + y * 5 + index * 7) % 256) : Luma(PictureGrey(index)));
        }
    }
    // The two colour planes have half the size in both directions, and 128 in both means no
    // colour.
    for (int y = 0; y < clip.Height / 2; ++y) {
        for (int x = 0; x < clip.Width / 2; ++x) {
            picture->data[1][y * picture->linesize[1] + x] =
                static_cast<uint8_t>(clip.Detailed ? 64 + (x + index) % 128 : 128);
            picture->data[2][y * picture->linesize[2] + x] =
                static_cast<uint8_t>(clip.Detailed ? 64 + (y * 2) % 128 : 128);
        }
    }
    // The encoder's time base is one picture's duration, so the index is the time.
    picture->pts = index;
}

//! Fills the sound frame with the ramp from the sample frame on
void FillSound(AVFrame* sound, int channels, int first) {
    Check(av_frame_make_writable(sound), "write sound");
    auto* samples = reinterpret_cast<int16_t*>(sound->data[0]);
    // The value continues from the earlier frames: with 2 channels and first 800, the buffer
    // starts at 1600. It wraps at 16 bits exactly as RampBytes does, so the two can be compared
    // byte by byte.
    for (int i = 0; i < sound->nb_samples * channels; ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(first * channels + i));
    sound->pts = first;
}

//! Fills the planar float sound frame with a quiet tone from the sample frame on
void FillTone(AVFrame* sound, int channels, int first) {
    Check(av_frame_make_writable(sound), "write sound");
    for (int channel = 0; channel < channels; ++channel) {
        // Planar sound has a separate buffer for each channel. The phase depends on first, so the
        // tone runs on smoothly from one frame to the next.
        auto* samples = reinterpret_cast<float*>(sound->data[channel]);
        for (int i = 0; i < sound->nb_samples; ++i)
            samples[i] = 0.25f * std::sin(static_cast<float>(first + i) * 0.05f);
    }
    sound->pts = first;
}

} // namespace

int PictureGrey(int picture) {
    // Gives 20, 43, 66 and so on, staying within 20 to 235. As 23 and 216 share no factor, 216
    // pictures in a row all differ.
    return 20 + (picture * 23) % 216;
}

std::vector<uint8_t> RampBytes(int channels, int frames) {
    std::vector<uint8_t> bytes;
    for (int n = 0; n < channels * frames; ++n) {
        const auto sample = static_cast<uint16_t>(n);
        // Sample 258 becomes the bytes 2 and 1.
        bytes.push_back(static_cast<uint8_t>(sample & 0xff));
        bytes.push_back(static_cast<uint8_t>(sample >> 8));
    }
    return bytes;
}

void WriteVideoClip(const std::string& path, const VideoClip& clip) {
    // The colour planes are half as wide and high, so an odd size would not divide evenly.
    if (clip.Width % 2 != 0 || clip.Height % 2 != 0)
        throw std::runtime_error("VideoClip: the picture size must be even");

    OutputFile file(path, clip.Container);

    Encoder video(file.Context, AV_CODEC_ID_MPEG4);
    video.Context->width = clip.Width;
    video.Context->height = clip.Height;
    video.Context->pix_fmt = AV_PIX_FMT_YUV420P;
    video.Context->time_base = AVRational{1, clip.PicturesPerSecond};
    video.Context->framerate = AVRational{clip.PicturesPerSecond, 1};
    video.Context->gop_size = 12;
    video.Context->max_b_frames = clip.BFrames;
    // Asks for a constant quantizer, here 3, in place of a target bit rate.
    video.Context->flags |= AV_CODEC_FLAG_QSCALE;
    video.Context->global_quality = FF_QP2LAMBDA * 3;
    video.Open();

    std::unique_ptr<Encoder> audio;
    if (clip.AudioChannels > 0) {
        audio = std::make_unique<Encoder>(file.Context,
                                          clip.AC3Sound ? AV_CODEC_ID_AC3 : AV_CODEC_ID_PCM_S16LE);
        // The AC-3 encoder takes planar floats, the PCM one interleaved 16-bit samples; FillTone
        // and FillSound write these layouts.
        audio->Context->sample_fmt = clip.AC3Sound ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        audio->Context->sample_rate = clip.AudioRate;
        av_channel_layout_default(&audio->Context->ch_layout, clip.AudioChannels);
        audio->Context->time_base = AVRational{1, clip.AudioRate};
        audio->DamagedPacket = clip.DamagedSoundPacket;
        audio->DamagedPackets = clip.DamagedSoundPackets;
        audio->Open();
    }

    Check(avio_open(&file.Context->pb, path.c_str(), AVIO_FLAG_WRITE), "open the file");
    // Both streams must exist and be described by now, since the header lists them.
    Check(avformat_write_header(file.Context, nullptr), "write the header");

    Frame picture;
    picture.Data->format = AV_PIX_FMT_YUV420P;
    picture.Data->width = clip.Width;
    picture.Data->height = clip.Height;
    Check(av_frame_get_buffer(picture.Data, 0), "make a picture");

    // Each picture's time of sound follows it, in frames of the encoder's size where it has one
    const int soundPerPicture = clip.AudioRate / clip.PicturesPerSecond;
    Frame sound;
    if (audio) {
        sound.Data->format = audio->Context->sample_fmt;
        sound.Data->sample_rate = clip.AudioRate;
        // AC-3 demands 1536 samples per frame. PCM reports 0, meaning any size, and gets one
        // picture's worth, such as 8000 / 10 = 800.
        sound.Data->nb_samples =
            audio->Context->frame_size > 0 ? audio->Context->frame_size : soundPerPicture;
        Check(av_channel_layout_copy(&sound.Data->ch_layout, &audio->Context->ch_layout),
              "lay out sound");
        Check(av_frame_get_buffer(sound.Data, 0), "make sound");
    }

    int soundWritten = 0;
    for (int i = 0; i < clip.Pictures; ++i) {
        DrawPicture(picture.Data, clip, i);
        video.Encode(file.Context, picture.Data);
        // AC-3 at 48000 Hz and 10 pictures per second needs 4800 samples per picture: four frames
        // (6144) follow the first picture and three (10752 in all) the second. The last frame may
        // run past the end of the pictures.
        while (audio && soundWritten < (i + 1) * soundPerPicture) {
            if (clip.AC3Sound) {
                FillTone(sound.Data, clip.AudioChannels, soundWritten);
            } else {
                FillSound(sound.Data, clip.AudioChannels, soundWritten);
            }
            audio->Encode(file.Context, sound.Data);
            soundWritten += sound.Data->nb_samples;
        }
    }

    // A null frame makes the encoder hand over what it still holds, such as pictures delayed by
    // B-frames. This must come before the trailer.
    video.Encode(file.Context, nullptr);
    if (audio)
        audio->Encode(file.Context, nullptr);
    Check(av_write_trailer(file.Context), "finish the file");
}

} // namespace Korvanesh::Test
