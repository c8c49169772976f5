/*
 * Plays a video file's pictures into a texture and its sound into a procedural sound, both decoded
 * with FFmpeg. Play opens the file and registers for frame-begin events; OnEvent then advances the
 * playback time and uploads the pictures that have come due, while the sound side pulls samples
 * through _ReadAudioData. Both sides read packets from the one open file under PacketMutex, and a
 * side that meets a packet of the other's stream leaves it in that stream's waiting list.
 * StreamValid turns false when a stream breaks, and the next frame event then ends playback.
 */
#include "GUI/VideoPlayer.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"
#include "Common/Services.h"
#include "Handlers/FileSystem.h"
#include "Sound/SoundDevice.h"

#include "bsf/Texture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>
#include <vector>

namespace Korvanesh::GUI {
namespace {

//! Refused packets in a row of one stream after which the stream counts as broken; bounds the
//! packets one frame-begin event may read through while it looks for a picture
constexpr int MAX_PACKETS_REFUSED_IN_A_ROW = 32;

// FFmpeg's log lines arrive in pieces from any thread; the pieces of one line are gathered
// here until its newline arrives
std::mutex FFMPEGLogMutex;
std::string PendingFFMPEGLine;
//! FFmpeg's state of whether the next piece starts a line and gets the context prefix
int FFMPEGPrintPrefix = 1;

//! The log of the player whose FFmpeg work runs on this thread, null for none: FFmpeg's lines
//! about a player's file, which tell of what the file holds, go where the player's lines go
thread_local LErrorReporter* FFMPEGLineLog = nullptr;

//! Sends FFmpeg's lines of the thread to the log while it lives
class FFMPEGLogScope {
public:
    // Scopes nest: Play opens one and the Stop it calls opens another. Keeping the earlier pointer
    // lets the end of the inner scope bring back the outer log.
    explicit FFMPEGLogScope(LErrorReporter& log) : Previous(std::exchange(FFMPEGLineLog, &log)) {}
    ~FFMPEGLogScope() { FFMPEGLineLog = Previous; }

    FFMPEGLogScope(const FFMPEGLogScope&) = delete;
    FFMPEGLogScope& operator=(const FFMPEGLogScope&) = delete;

private:
    LErrorReporter* const Previous;
};

// Installed for the whole process by LoadFFMPEG, so the call names no player; the log is found
// through the thread's FFMPEGLineLog instead.
void FFMPEGLogCallback(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_INFO)
        return;

    LErrorReporter& log = FFMPEGLineLog ? *FFMPEGLineLog : Logger::Log();
    std::lock_guard<std::mutex> guard(FFMPEGLogMutex);

    char line[1024];
    const int length = av_log_format_line2(context, level, format, arguments, line, sizeof(line),
                                           &FFMPEGPrintPrefix);
    if (length < 0)
        return;
    // The returned length is that of the full text without its terminator. A length of 1023 still
    // fits the 1024 bytes; from 1024 on the end was cut off.
    if (length > static_cast<int>(sizeof(line)) - 1)
        log.Warning("FFMPEG log message was too long and is truncated");

    PendingFFMPEGLine += line;
    // A piece without a newline waits for the rest of its line. The piece that brings the newline
    // decides, by its own level and its thread's log, where the gathered line goes.
    if (PendingFFMPEGLine.empty() || PendingFFMPEGLine.back() != '\n')
        return;

    PendingFFMPEGLine.pop_back();
    // Lower numbers are more severe, so the tests run from the worst level down and the first
    // match gives the severity.
    if (level <= AV_LOG_FATAL) {
        log.Error("[FFMPEG FATAL] " + PendingFFMPEGLine);
    } else if (level <= AV_LOG_ERROR) {
        log.Error("[FFMPEG] " + PendingFFMPEGLine);
    } else if (level <= AV_LOG_WARNING) {
        log.Warning("[FFMPEG] " + PendingFFMPEGLine);
    } else {
        log.Info("[FFMPEG] " + PendingFFMPEGLine);
    }
    PendingFFMPEGLine.clear();
}

// av_packet_free nulls the pointer it is given, here the loop's copy, so the list holds dangling
// pointers until it is cleared. Stop calls this with PacketMutex held.
void FreePackets(std::list<AVPacket*>& packets) {
    for (AVPacket* packet : packets)
        av_packet_free(&packet);
    packets.clear();
}

//! Converts the frame's samples into the target and lets the frame's data go
//! \returns the samples written, or -1 when the frame does not fit the converter or it failed
int ConvertAndRelease(SwrContext* converter, AVFrame& frame, uint8_t* target, bool convertible) {
    // One target pointer is enough because the output is interleaved. Input and output have the
    // same sample rate, so room for the frame's own sample count is enough too.
    const int samples = frame.nb_samples;
    const int converted =
        convertible ? swr_convert(converter, &target, samples,
                                  const_cast<const uint8_t**>(frame.extended_data), samples)
                    : -1;
    av_frame_unref(&frame);
    return converted;
}

} // namespace

VideoPlayer::VideoPlayer(Clock clock) : TimeSource(std::move(clock)) {}

VideoPlayer::~VideoPlayer() {
    // Events go first, so that no frame event reaches a player being torn down. Stop has to run
    // while the members still exist, because the sound data's callback uses them.
    UnRegisterAllEvents();
    Stop();
}

void VideoPlayer::LoadFFMPEG() {
    // Codecs and formats need no registration any more; only the log goes to the engine's
    static std::once_flag loaded;
    std::call_once(loaded, [] { av_log_set_callback(&FFMPEGLogCallback); });
}

// ------------------------------------ //
// Starting and stopping

bool VideoPlayer::Play(const std::string& file) {
    const FFMPEGLogScope lines(_Log());
    Stop();
    LoadFFMPEG();

    if (!FileSystem::FileExists(file)) {
        _Log().Error("VideoPlayer: Play: file doesn't exist: " + OutsideTextForLog(file));
        return false;
    }

    StreamFile = file;
    if (!_OpenStreams()) {
        _Log().Error("VideoPlayer: Play: ffmpeg failed to parse / setup playback for the file");
        Stop();
        return false;
    }

    // The pool is empty after Stop, so this makes its first buffer. _CreateNewBuffer takes the
    // size from FrameWidth and FrameHeight, which is why the streams must be open by now.
    if (const std::shared_ptr<bs::PixelData> buffer = GetNextBuffer())
        OutputTexture = bs::Texture::create(buffer, bs::TU_DYNAMIC, false);
    if (!OutputTexture) {
        _Log().Error("VideoPlayer: Play: output video texture creation failed");
        Stop();
        return false;
    }

    // A Stop leaves the registration until its next event; it must not be doubled
    UnRegister(EVENT_TYPE_FRAME_BEGIN, false);
    if (!RegisterForEvent(EVENT_TYPE_FRAME_BEGIN)) {
        _Log().Error("VideoPlayer: Play: no engine event handler to time the video");
        Stop();
        return false;
    }

    Playing = true;
    return true;
}

// Takes the player back to its unopened state from whatever point it reached, so the failure paths
// of Play can call it: FFmpeg's free functions accept null for what was not made yet. The sound
// goes first because its callback uses the decoder, the packet lists and the file context. OnEvent
// gives up its registration when it next finds Playing false.
void VideoPlayer::Stop() {
    const FFMPEGLogScope lines(_Log());
    StreamValid = false;
    AudioStarted = false;

    // No audio pull runs once this returns, so everything below may go
    if (AudioData) {
        // Called with neither mutex held: a pull that is under way needs both to finish, so
        // waiting for it while holding one would deadlock.
        AudioData->Detach();
        AudioData.reset();
    }
    if (AudioStream) {
        AudioStream->Stop();
        AudioStream.reset();
    }

    {
        std::lock_guard<std::mutex> guard(PacketMutex);
        FreePackets(WaitingVideoPackets);
        FreePackets(WaitingAudioPackets);
        FileEnded = false;
        VideoInputEnded = false;
        AudioInputEnded = false;
        VideoPacketsRefusedInARow = 0;
        AudioPacketsRefusedInARow = 0;
        PacketRefusalLogged = false;
    }
    {
        std::lock_guard<std::mutex> guard(AudioMutex);
        AudioQueue.clear();
    }

    avcodec_free_context(&VideoCodec);
    VideoIndex = -1;
    avcodec_free_context(&AudioCodec);
    AudioIndex = -1;
    sws_freeContext(ImageConverter);
    ImageConverter = nullptr;
    swr_free(&AudioConverter);
    av_frame_free(&DecodedFrame);
    av_frame_free(&DecodedAudio);
    av_frame_free(&ConvertedFrame);
    av_freep(&ConvertedFrameBuffer);
    ConvertedBufferSize = 0;
    avformat_close_input(&FormatContext);
    FrameWidth = 0;
    FrameHeight = 0;
    SampleRate = 0;
    ChannelCount = 0;

    StreamFile.clear();
    OutputTexture = bs::HTexture();
    ClearBuffers();
    Playing = false;
}

// Opens StreamFile in the order the steps depend on: container, stream information, decoders,
// frames, output picture, converters. A failure leaves what was made in the members, and the Stop
// that Play then calls frees it. StreamValid turns true at the very end, so a sound pull that
// comes earlier, once the audio step has created its stream, gets 0 bytes.
bool VideoPlayer::_OpenStreams() {
    FormatContext = avformat_alloc_context();
    if (!FormatContext) {
        _Log().Error("VideoPlayer: FFMPEG: avformat_alloc_context failed");
        return false;
    }

    // Only local files: also what the file names (playlists, references) stays local. The
    // explicit protocol keeps a path with a colon in it a path.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + StreamFile;
    const int opened = avformat_open_input(&FormatContext, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    // A failed open has freed the context
    if (opened < 0) {
        _Log().Error("VideoPlayer: FFMPEG: FFMPEG failed to open video stream file resource");
        return false;
    }

    // The decoders that look into the streams refuse huge pictures too
    std::vector<AVDictionary*> streamOptions(FormatContext->nb_streams, nullptr);
    // avformat_find_stream_info takes an array with one dictionary per stream and may replace the
    // entries with the options it did not use, so they are freed after the call whether it worked
    // or not.
    for (AVDictionary*& streamOption : streamOptions)
        av_dict_set_int(&streamOption, "max_pixels", MAX_PICTURE_PIXELS, 0);
    const int found = avformat_find_stream_info(FormatContext, streamOptions.data());
    for (AVDictionary*& streamOption : streamOptions)
        av_dict_free(&streamOption);
    if (found < 0) {
        _Log().Error("VideoPlayer: FFMPEG: Failed to read video stream info");
        return false;
    }

    int videoStream = -1;
    int audioStream = -1;
    // The last stream of a kind wins: with video at 0 and audio at 1 and 2, audioStream ends as 2.
    for (unsigned int i = 0; i < FormatContext->nb_streams; ++i) {
        const AVMediaType type = FormatContext->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO)
            videoStream = static_cast<int>(i);
        if (type == AVMEDIA_TYPE_AUDIO)
            audioStream = static_cast<int>(i);
    }

    if (videoStream < 0)
        _Log().Warning("VideoPlayer: FFMPEG: Video didn't have a video stream");

    if (videoStream >= 0) {
        const AVCodecParameters* video = FormatContext->streams[videoStream]->codecpar;
        // The size is checked before a decoder is opened or a picture buffer allocated. Widening
        // one side to 64 bits keeps the product of two large sides from overflowing an int.
        if (video->width > MAX_PICTURE_SIDE || video->height > MAX_PICTURE_SIDE ||
            static_cast<int64_t>(video->width) * video->height > MAX_PICTURE_PIXELS) {
            _Log().Error("VideoPlayer: FFMPEG: the video's pictures of " +
                         std::to_string(video->width) + "x" + std::to_string(video->height) +
                         " are larger than the player shows (" + std::to_string(MAX_PICTURE_SIDE) +
                         " on a side and " + std::to_string(MAX_PICTURE_PIXELS) +
                         " pixels at most)");
            return false;
        }
    }

    if (videoStream < 0 || !_OpenCodec(videoStream, true)) {
        _Log().Error("VideoPlayer: FFMPEG: Failed to open video stream");
        return false;
    }

    if (audioStream >= 0 && !_OpenCodec(audioStream, false)) {
        _Log().Warning("VideoPlayer: FFMPEG: Failed to open audio stream, playing without audio");
    }

    DecodedFrame = av_frame_alloc();
    DecodedAudio = av_frame_alloc();
    ConvertedFrame = av_frame_alloc();
    if (!DecodedFrame || !DecodedAudio || !ConvertedFrame) {
        _Log().Error("VideoPlayer: FFMPEG: av_frame_alloc failed");
        return false;
    }

    const AVCodecParameters* video = FormatContext->streams[VideoIndex]->codecpar;
    FrameWidth = video->width;
    FrameHeight = video->height;

    // Alignment 1 means rows without padding, so a picture of 640x360 takes 640 * 4 * 360 = 921600
    // bytes. A size that FFmpeg rejects comes back negative, skips the allocation and ends in the
    // null check below.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_RGBA, FrameWidth, FrameHeight, 1);
    if (size > 0)
        ConvertedFrameBuffer = static_cast<uint8_t*>(av_malloc(size));
    if (!ConvertedFrameBuffer) {
        _Log().Error("VideoPlayer: FFMPEG: av_malloc failed for ConvertedFrameBuffer");
        return false;
    }
    ConvertedBufferSize = static_cast<size_t>(size);

    if (ConvertedBufferSize != static_cast<size_t>(FrameWidth) * FrameHeight * 4) {
        _Log().Error("VideoPlayer: FFMPEG: FFMPEG and Ogre image data sizes don't match! "
                     "Check selected formats");
        return false;
    }

    // Copies nothing: it points the frame's plane at the buffer, so that sws_scale in
    // _DecodeVideoFrame writes straight into the memory that _UpdateTexture reads.
    if (av_image_fill_arrays(ConvertedFrame->data, ConvertedFrame->linesize, ConvertedFrameBuffer,
                             AV_PIX_FMT_RGBA, FrameWidth, FrameHeight, 1) < 0) {
        _Log().Error("VideoPlayer: FFMPEG: av_image_fill_arrays failed");
        return false;
    }

    // The converter library aborts the program on a pixel format it cannot read
    if (!sws_isSupportedInput(VideoCodec->pix_fmt)) {
        _Log().Error("VideoPlayer: FFMPEG: the video's pixel format cannot be converted");
        return false;
    }

    ImageConverter =
        sws_getContext(FrameWidth, FrameHeight, VideoCodec->pix_fmt, FrameWidth, FrameHeight,
                       AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!ImageConverter) {
        _Log().Error("VideoPlayer: FFMPEG: sws_getContext failed");
        return false;
    }

    // A missing audio decoder leaves AudioCodec null and the video plays silently. Once a decoder
    // is open, though, a converter that cannot be set up fails the whole opening, for example with
    // six channels.
    if (AudioCodec && !_OpenAudioConverter())
        return false;

    DumpInfo();

    // CurrentFrameTime starts below PassedTime, so the first frame event does not return early and
    // decodes a picture at once.
    IsFirstFrame = true;
    PassedTime = 0.f;
    NextFrameReady = false;
    CurrentFrameTime = -1.f;
    PictureDecoded = false;
    StreamValid = true;

    _Log().Info("VideoPlayer: successfully opened all the ffmpeg streams for video file");
    return true;
}

// Opens a decoder for the stream and stores it as the video or the audio one. The context stays
// local until it has opened, so after a failure the members are untouched and a null AudioCodec
// reliably means no sound.
bool VideoPlayer::_OpenCodec(int stream, bool video) {
    const AVStream* opened = FormatContext->streams[stream];

    const AVCodec* codec = avcodec_find_decoder(opened->codecpar->codec_id);
    if (!codec) {
        _Log().Error("VideoPlayer: FFMPEG: unsupported codec used in video file");
        return false;
    }

    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) {
        _Log().Error("VideoPlayer: FFMPEG: failed to allocate codec context");
        return false;
    }

    if (avcodec_parameters_to_context(context, opened->codecpar) < 0) {
        _Log().Error("VideoPlayer: FFMPEG: failed to copy parameters to codec context");
        avcodec_free_context(&context);
        return false;
    }
    // A picture that grows midway is refused by the decoder
    context->max_pixels = MAX_PICTURE_PIXELS;

    const int result = avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        char error[40];
        av_strerror(result, error, sizeof(error));
        _Log().Error(std::string("VideoPlayer: FFMPEG: Error opening codec context: ") + error);
        avcodec_free_context(&context);
        _Log().Error("VideoPlayer: FFMPEG: codec failed to open");
        return false;
    }

    if (video) {
        VideoCodec = context;
        VideoIndex = stream;
        VideoTimeBase =
            static_cast<float>(opened->time_base.num) / static_cast<float>(opened->time_base.den);
        // The duration serves pictures without a timestamp: a rate of 30000/1001 gives 1001/30000,
        // about 0.033 seconds. An unknown rate gives 0, and such a picture then takes the time of
        // the one before it.
        const AVRational rate =
            av_guess_frame_rate(FormatContext, FormatContext->streams[stream], nullptr);
        FrameDuration = rate.num > 0 && rate.den > 0
                            ? static_cast<float>(rate.den) / static_cast<float>(rate.num)
                            : 0.f;
    } else {
        AudioCodec = context;
        AudioIndex = stream;
    }
    return true;
}

// Sets up the conversion from the decoder's sample format to interleaved 16 bit samples, keeping
// rate and channel layout, and creates the sound that pulls them. A sample of one channel is then
// 2 bytes, the factor used in _ReadAudioData.
bool VideoPlayer::_OpenAudioConverter() {
    SampleRate = AudioCodec->sample_rate;
    ChannelCount = AudioCodec->ch_layout.nb_channels;

    if (ChannelCount != 1 && ChannelCount != 2) {
        _Log().Error(
            "VideoPlayer: FFMPEG: Unsupported audio channel count, only 1 or 2 are supported");
        return false;
    }

    AudioConverter = swr_alloc();
    if (!AudioConverter) {
        _Log().Error("VideoPlayer: FFMPEG: swr_alloc failed");
        return false;
    }

    AVChannelLayout layout{};
    if (AudioCodec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, ChannelCount);
    } else if (av_channel_layout_copy(&layout, &AudioCodec->ch_layout) < 0) {
        av_channel_layout_default(&layout, ChannelCount);
    }

    const bool configured =
        swr_alloc_set_opts2(&AudioConverter, &layout, AV_SAMPLE_FMT_S16, SampleRate, &layout,
                            AudioCodec->sample_fmt, SampleRate, 0, nullptr) >= 0 &&
        swr_init(AudioConverter) >= 0;
    av_channel_layout_uninit(&layout);

    if (!configured) {
        _Log().Error("VideoPlayer: FFMPEG: Failed to initialize audio converter for stream");
        return false;
    }

    // The callback keeps a bare pointer to this player, so the data must be detached before the
    // player or its decoder goes.
    AudioData = ProceduralSoundData::Create(
        [this](void* output, int amount) {
            return _ReadAudioData(static_cast<uint8_t*>(output), amount);
        },
        SoundProperties{ChannelCount == 2 ? cAudio::EAF_16BIT_STEREO : cAudio::EAF_16BIT_MONO,
                        SampleRate, "VideoPlayer"});

    // Without a sound device the sound is decoded for whoever pulls it, and not heard
    if (SoundDevice* device = Services::Get<SoundDevice>())
        AudioStream = device->CreateProceduralSound(AudioData, StreamFile.c_str());
    return true;
}

// ------------------------------------ //
// Playing

int VideoPlayer::OnEvent(Event* event) {
    if (event->GetType() != EVENT_TYPE_FRAME_BEGIN || !Playing)
        return UNREGISTER_THIS;
    const FFMPEGLogScope lines(_Log());

    if (!IsStreamValid()) {
        _Log().Warning("VideoPlayer: Stream is invalid, closing playback");
        _OnStreamEndReached();
        return UNREGISTER_THIS;
    }

    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(TimeSource().time_since_epoch())
            .count();
    // The first event counts as zero time, so a delay between Play and that event does not skip
    // pictures.
    const int64_t elapsed = IsFirstFrame ? 0 : now - LastUpdateTime;
    IsFirstFrame = false;
    LastUpdateTime = now;
    PassedTime += static_cast<float>(static_cast<double>(elapsed) / 1000000000.0);

    if (!AudioStarted && AudioStream && AudioCodec) {
        _Log().Info("VideoPlayer: Starting audio playback from the video...");
        AudioStream->Play2D();
        AudioStarted = true;
    }

    if (PassedTime < CurrentFrameTime)
        return 0;

    // Every picture whose time has come is shown in turn
    bool uploaded = false;
    // With pictures 0.04 seconds apart and the one for 0.04 waiting, an event at 0.1 uploads it,
    // then the one for 0.08, then decodes the one for 0.12 and returns. That one stays in
    // ConvertedFrameBuffer with NextFrameReady set.
    while (true) {
        if (!NextFrameReady) {
            // The decoder's next picture, reading packets until it has one; after the file's
            // end it gives up the pictures it held back
            std::unique_lock<std::mutex> guard(PacketMutex);
            // After a Read the decoder may have a picture, and after DecoderFull it must give one
            // up before it takes more, so in both cases it is asked again. PacketMutex is held
            // because a sound pull may read the same file.
            while (!(NextFrameReady = _DecodeVideoFrame())) {
                if (_ReadOnePacket(true) == PacketReadResult::End) {
                    // _OnStreamEndReached calls Stop, which locks PacketMutex itself and would
                    // deadlock if it were still held here.
                    guard.unlock();
                    // The last picture stays on screen until the next frame
                    if (uploaded)
                        return 0;
                    _OnStreamEndReached();
                    return UNREGISTER_THIS;
                }
            }
        }

        if (CurrentFrameTime > PassedTime)
            return 0;

        _UpdateTexture();
        uploaded = true;
        NextFrameReady = false;
    }
}

int VideoPlayer::OnGenericEvent(GenericEvent*) {
    return 0;
}

// Receives one picture, converts it into ConvertedFrameBuffer and sets CurrentFrameTime. False
// covers both a decoder that needs more input and a picture that failed; the caller reads on in
// either case, so a damaged picture is passed over.
bool VideoPlayer::_DecodeVideoFrame() {
    const int result = avcodec_receive_frame(VideoCodec, DecodedFrame);
    // No picture yet, or none any more
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
        return false;
    if (result < 0) {
        _Log().Error("VideoPlayer: DecodeVideoFrame: frame receive failed, error: " +
                     std::to_string(result));
        return false;
    }

    // A stream may change its picture size or format midway; the converter follows the
    // picture it gets, never reading past it, and always fills the output picture
    ImageConverter =
        sws_getCachedContext(ImageConverter, DecodedFrame->width, DecodedFrame->height,
                             static_cast<AVPixelFormat>(DecodedFrame->format), FrameWidth,
                             FrameHeight, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // A picture that changes from 1280x720 to 640x360 midway is scaled back up to 1280x720, the
    // size of the output buffer and the texture. The converter is null here when none could be
    // made for the new form.
    const bool converted =
        ImageConverter &&
        sws_scale(ImageConverter, DecodedFrame->data, DecodedFrame->linesize, 0,
                  DecodedFrame->height, ConvertedFrame->data, ConvertedFrame->linesize) >= 0;
    const float time = _PictureTime(*DecodedFrame);
    av_frame_unref(DecodedFrame);

    if (!converted) {
        _Log().Error("Converting video frame failed");
        return false;
    }

    CurrentFrameTime = time;
    PictureDecoded = true;
    return true;
}

// With a time base of 1/25, timestamp 50 gives 2 seconds. If no picture has a timestamp, the first
// gets 0 and the next ones follow by FrameDuration, such as 0.04 and 0.08.
float VideoPlayer::_PictureTime(const AVFrame& picture) const {
    // Many AVI files leave pictures without a presentation time; FFmpeg guesses one from the
    // packets' decoding times
    const int64_t timestamp =
        picture.pts != AV_NOPTS_VALUE ? picture.pts : picture.best_effort_timestamp;
    if (timestamp != AV_NOPTS_VALUE)
        return static_cast<float>(timestamp) * VideoTimeBase;
    return PictureDecoded ? CurrentFrameTime + FrameDuration : 0.f;
}

// Moves one stream's decoder a step further; call it with PacketMutex held. Waiting packets go
// first, then the file, then the end-of-input mark, which keeps packets in file order. Read means
// progress, even if the packet belonged to another stream; DecoderFull means that a frame must be
// received first; End means that no more input will come.
VideoPlayer::PacketReadResult VideoPlayer::_ReadOnePacket(bool video) {
    if (!FormatContext || !StreamValid)
        return PacketReadResult::End;

    std::list<AVPacket*>& waiting = video ? WaitingVideoPackets : WaitingAudioPackets;
    if (!waiting.empty()) {
        const int result = avcodec_send_packet(video ? VideoCodec : AudioCodec, waiting.front());
        if (result == AVERROR(EAGAIN))
            return PacketReadResult::DecoderFull;
        av_packet_free(&waiting.front());
        waiting.pop_front();
        return _CountSendResult(
            result, video,
            video ? "Video stream send error from queue, stopping playback"
                  : "VideoPlayer: Audio stream send error from queue, stopping playback");
    }

    if (FileEnded)
        return _SendEndOfInput(video);

    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return PacketReadResult::End;
    // The end of the file, or a read error, ends the input
    if (av_read_frame(FormatContext, packet) < 0) {
        av_packet_free(&packet);
        FileEnded = true;
        return _SendEndOfInput(video);
    }
    if (!StreamValid) {
        av_packet_free(&packet);
        return PacketReadResult::End;
    }

    if (packet->stream_index == VideoIndex) {
        if (!video) {
            WaitingVideoPackets.push_back(packet);
            return PacketReadResult::Read;
        }
        return _SendPacket(packet, true);
    }

    if (packet->stream_index != AudioIndex || !AudioCodec) {
        av_packet_free(&packet);
        return PacketReadResult::Read;
    }

    if (video) {
        WaitingAudioPackets.push_back(packet);
        return PacketReadResult::Read;
    }
    return _SendPacket(packet, false);
}

// Takes over the packet: it is freed, or kept in the waiting list when the decoder is full.
// Appending keeps the order, because _ReadOnePacket gets here only when this stream's list is
// empty.
VideoPlayer::PacketReadResult VideoPlayer::_SendPacket(AVPacket* packet, bool video) {
    const int result = avcodec_send_packet(video ? VideoCodec : AudioCodec, packet);
    if (result == AVERROR(EAGAIN)) {
        (video ? WaitingVideoPackets : WaitingAudioPackets).push_back(packet);
        return PacketReadResult::DecoderFull;
    }

    av_packet_free(&packet);
    return _CountSendResult(result, video,
                            video ? "VideoPlayer:Video stream send error, stopping playback"
                                  : "Audio stream send error, stopping audio playback");
}

VideoPlayer::PacketReadResult VideoPlayer::_CountSendResult(int result, bool video,
                                                            const char* stopmessage) {
    int& refusedInARow = video ? VideoPacketsRefusedInARow : AudioPacketsRefusedInARow;
    if (result >= 0) {
        refusedInARow = 0;
        return PacketReadResult::Read;
    }

    // A damaged packet is dropped, as players do; a stream that is refused on and on is broken
    if (++refusedInARow > MAX_PACKETS_REFUSED_IN_A_ROW) {
        _Log().Error(stopmessage);
        StreamValid = false;
        return PacketReadResult::End;
    }
    if (!PacketRefusalLogged) {
        PacketRefusalLogged = true;
        const std::string decoder = video ? "video" : "audio";
        _Log().Warning("VideoPlayer: the " + decoder + " decoder refused a packet (error " +
                       std::to_string(result) + "), dropping it and any more it refuses");
    }
    return PacketReadResult::Read;
}

// A null packet tells the decoder that input is over, so that it hands out the frames it held
// back. The first success returns Read, which sends the caller back to receive them; a later call
// finds the flag set and returns End.
VideoPlayer::PacketReadResult VideoPlayer::_SendEndOfInput(bool video) {
    bool& ended = video ? VideoInputEnded : AudioInputEnded;
    if (ended)
        return PacketReadResult::End;

    const int result = avcodec_send_packet(video ? VideoCodec : AudioCodec, nullptr);
    if (result == AVERROR(EAGAIN))
        return PacketReadResult::DecoderFull;
    ended = true;
    // AVERROR_EOF: the decoder knew already
    return result >= 0 || result == AVERROR_EOF ? PacketReadResult::Read : PacketReadResult::End;
}

// Copies the converted picture into a free buffer of the pool and hands that to the texture. When
// the buffers are all locked the picture is dropped, and the texture keeps the one before.
void VideoPlayer::_UpdateTexture() {
    const std::shared_ptr<bs::PixelData> buffer = GetNextBuffer();
    if (!buffer) {
        _Log().Warning("VideoPlayer: all texture data buffers are still locked, skipping update");
        return;
    }

    const size_t rowBytes = static_cast<size_t>(FrameWidth) * 4;
    uint8_t* target = buffer->getData().data();
    const size_t pitch = buffer->getRowPitch();
    // The target's rows may be longer than the picture's, so they are copied one by one: at 640
    // pixels, 2560 bytes are written and the target then moves on by its own pitch.
    for (int row = 0; row < FrameHeight; ++row)
        std::memcpy(target + row * pitch, ConvertedFrameBuffer + row * rowBytes, rowBytes);

    OutputTexture->writeData(buffer, 0, 0, true);
}

std::shared_ptr<bs::PixelData> VideoPlayer::_CreateNewBuffer() {
    return bs::PixelData::create(static_cast<uint32_t>(FrameWidth),
                                 static_cast<uint32_t>(FrameHeight), 1, bs::PF_RGBA8);
}

// The file name is put into the values before Stop, which clears StreamFile. Listeners are called
// after it, so they find a stopped player.
void VideoPlayer::_OnStreamEndReached() {
    const boost::intrusive_ptr<NamedVars> values(new NamedVars(), false);
    values->AddVar("oldvideo", new VariableBlock(new DataBlock<std::string>(StreamFile)));

    Stop();
    OnPlaybackEnded.Call(values);
}

// ------------------------------------ //
// Sound

int VideoPlayer::_ReadAudioData(uint8_t* output, int amount) {
    const FFMPEGLogScope lines(_Log());
    // AudioMutex is taken before PacketMutex; code that needs both must keep this order.
    // PacketMutex covers the whole pull because the frame event uses the same file context and
    // waiting lists.
    std::lock_guard<std::mutex> audio(AudioMutex);
    std::lock_guard<std::mutex> packets(PacketMutex);

    if (!AudioCodec || !StreamValid)
        return 0;

    int written = 0;
    // Samples left over from an earlier pull go out first, then new frames are decoded until the
    // request is filled or the input ends, so fewer bytes than amount can come back.
    while (written < amount) {
        const int wanted = amount - written;

        if (!AudioQueue.empty()) {
            AudioChunk& chunk = AudioQueue.front();
            const size_t copied =
                std::min(static_cast<size_t>(wanted), chunk.Bytes.size() - chunk.ReadOffset);
            if (copied == 0) {
                _Log().Error("Invalid audio queue, emptying the queue");
                AudioQueue.clear();
                continue;
            }

            std::memcpy(output + written, chunk.Bytes.data() + chunk.ReadOffset, copied);
            chunk.ReadOffset += copied;
            written += static_cast<int>(copied);
            if (chunk.ReadOffset == chunk.Bytes.size())
                AudioQueue.pop_front();
            continue;
        }

        const int received = avcodec_receive_frame(AudioCodec, DecodedAudio);
        if (received == AVERROR(EAGAIN)) {
            if (_ReadOnePacket(false) == PacketReadResult::End)
                break;
            continue;
        }
        // The decoder gave up all it held after the end of the file
        if (received == AVERROR_EOF)
            break;
        if (received < 0) {
            _Log().Error("Failed receiving audio packet, stopping audio playback");
            StreamValid = false;
            return 0;
        }

        // The converter was set up for the stream's first form; a frame of another would be
        // read past its end
        AVSampleFormat format = AV_SAMPLE_FMT_NONE;
        av_opt_get_sample_fmt(AudioConverter, "isf", 0, &format);
        const bool convertible = DecodedAudio->format == format &&
                                 DecodedAudio->ch_layout.nb_channels == ChannelCount &&
                                 DecodedAudio->sample_rate == SampleRate;

        const int samples = DecodedAudio->nb_samples;
        const int64_t bytes = static_cast<int64_t>(samples) * ChannelCount * 2;
        // 1024 stereo samples make 4096 bytes. If 1000 are wanted, the frame goes into a chunk,
        // since converting it into the output would write past its end; the next round copies 1000
        // bytes and leaves ReadOffset at 1000. A frame that fits is converted straight into the
        // output.
        if (bytes > wanted) {
            AudioChunk chunk;
            chunk.Bytes.resize(static_cast<size_t>(bytes));
            const int converted =
                ConvertAndRelease(AudioConverter, *DecodedAudio, chunk.Bytes.data(), convertible);
            if (converted < 0) {
                _Log().Error("Invalid audio stream, converting failed");
                StreamValid = false;
                return 0;
            }
            chunk.Bytes.resize(static_cast<size_t>(converted) * ChannelCount * 2);
            AudioQueue.push_back(std::move(chunk));
        } else {
            const int converted =
                ConvertAndRelease(AudioConverter, *DecodedAudio, output + written, convertible);
            if (converted < 0) {
                _Log().Error("Invalid audio stream, converting to audio read buffer failed");
                StreamValid = false;
                return 0;
            }
            written += converted * ChannelCount * 2;
        }
    }

    return written;
}

// ------------------------------------ //
// Information

bool VideoPlayer::IsStreamValid() const {
    return StreamValid && VideoCodec && ConvertedFrameBuffer;
}

// FFmpeg counts the duration in microseconds, so 90500000 is 90.5 seconds. 0 stands for an unknown
// duration or no open file.
float VideoPlayer::GetDuration() const {
    if (!FormatContext || FormatContext->duration == AV_NOPTS_VALUE)
        return 0.f;
    return static_cast<float>(FormatContext->duration) / 1000000.f;
}

// av_dump_format writes through FFmpeg's log, so its text passes FFMPEGLogCallback and reaches
// this player's log through the scope.
void VideoPlayer::DumpInfo() const {
    const FFMPEGLogScope lines(_Log());
    if (FormatContext)
        av_dump_format(FormatContext, 0, StreamFile.c_str(), 0);
}

void VideoPlayer::SeekVideo(float time) {
    if (!FormatContext || VideoIndex < 0)
        return;
    const FFMPEGLogScope lines(_Log());

    // A negative time becomes 0. For 2.5 seconds and a time base of 1/90000, 2500000 microseconds
    // become timestamp 225000.
    const int64_t microseconds = static_cast<int64_t>(std::max(time, 0.f) * 1000000.0);
    const int64_t timestamp = av_rescale_q(microseconds, AVRational{1, 1000000},
                                           FormatContext->streams[VideoIndex]->time_base);
    {
        std::lock_guard<std::mutex> guard(PacketMutex);
        av_seek_frame(FormatContext, VideoIndex, timestamp, AVSEEK_FLAG_BACKWARD);

        // Packets come again; a decoder told of the end takes input only once emptied
        FileEnded = false;
        if (std::exchange(VideoInputEnded, false))
            avcodec_flush_buffers(VideoCodec);
        if (AudioCodec && std::exchange(AudioInputEnded, false))
            avcodec_flush_buffers(AudioCodec);
    }

    _Log().Warning("VideoPlayer: SeekVideo: audio seeking not implemented!");
}

} // namespace Korvanesh::GUI
