#pragma once
// Plays a video file (a GUI cutscene) into a renderer texture, with its sound through the
// engine's sound device
#include "Common/Time.h"
#include "Events/CallableObject.h"
#include "GUI/BaseVideoPlayer.h"
#include "GUI/RotatingBufferHelper.h"

#include "bsf/Resource.h"

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace bs {
class PixelData;
}

namespace Korvanesh {

class AudioSource;
class ProceduralSoundData;

namespace GUI {

//! Decodes a video file with FFmpeg, shows its pictures in a dynamic texture as they become due
//! and hands its sound, as signed 16-bit interleaved samples, to a procedural sound of the
//! engine's sound device. Only local files are opened.
//!
//! Pictures are timed by the clock, read on every frame-begin event (the player registers for
//! it while playing); the sound plays at the pace at which the sound library pulls it. A picture
//! without a presentation time is due at FFmpeg's best-effort guess of one, or else a frame of
//! the stream's frame rate after the picture before it (right after it when the rate is not
//! known, and at the start for the first picture). At the
//! end of the file both decoders give up what they still hold (pictures held back for B-frames,
//! the last sound), and once the last picture was shown the player stops itself and calls
//! OnPlaybackEnded with "oldvideo", the file that played.
//!
//! Pictures larger than MAX_PICTURE_SIDE on a side or MAX_PICTURE_PIXELS in all are refused,
//! as the file is opened and by the decoder during playback: each picture is held in several
//! copies, so a file that only claims a huge picture would otherwise cost gigabytes.
//!
//! A packet that its decoder refuses (a damaged one) is dropped and playback goes on; only a
//! stream whose decoder refuses packet after packet ends the playback as broken.
//!
//! Threads: the main thread calls Play, Stop and the frame ticks; the sound library's thread
//! pulls the audio. The packet lock serialises all demuxing and decoding, the audio lock guards
//! the queue of converted audio. Lock order: the audio lock, then the packet lock; the main
//! thread never holds both. Stop detaches the sound data before freeing anything, so no audio
//! pull runs into freed state.
class VideoPlayer : public CallableObject,
                    public RotatingBufferHelper<std::shared_ptr<bs::PixelData>, 4>,
                    public BaseVideoPlayer {
public:
    using Clock = std::function<PreciseTimePoint()>;

    //! The largest pictures played: 8192 on a side, and no more pixels than 8192 x 4320
    static constexpr int MAX_PICTURE_SIDE = 8192;
    static constexpr int64_t MAX_PICTURE_PIXELS = int64_t{8192} * 4320;

    //! An idle player whose pictures are timed by the clock
    explicit VideoPlayer(Clock clock = &Time::GetThreadSafeSteadyTimePoint);
    ~VideoPlayer() override;

    //! Installs the engine's FFmpeg log callback; once per process, later calls do nothing
    static void LoadFFMPEG();

    //! Stops what played and starts the file
    //! \returns false, with the reason logged and the player idle, when the file is missing or
    //! cannot be opened, or its sound has other than 1 or 2 channels
    bool Play(const std::string& file) override;
    //! Stops playback and frees all its state, without calling OnPlaybackEnded. Safe when idle.
    void Stop() override;

    //! The frame tick: uploads every picture whose time has come
    //! \returns UNREGISTER_THIS for another event, when idle and when playback ended
    int OnEvent(Event* event) override;
    //! \returns 0
    int OnGenericEvent(GenericEvent* event) override;

    //! The output texture, empty when stopped
    bs::HTexture GetTexture() const override { return OutputTexture; }

    int GetVideoWidth() const { return FrameWidth; }
    int GetVideoHeight() const { return FrameHeight; }
    int GetAudioSampleRate() const { return SampleRate; }
    int GetAudioChannelCount() const { return ChannelCount; }
    //! An audio decoder is open
    bool HasAudio() const { return AudioCodec != nullptr; }
    //! Playing without a decoding error so far
    bool IsStreamValid() const;
    //! The presentation time of the picture decoded last, in seconds
    float GetCurrentTime() const { return CurrentFrameTime; }
    //! The file's duration in seconds, 0 when idle
    float GetDuration() const;
    //! Logs FFmpeg's description of the playing file
    void DumpInfo() const;

protected:
    //! Moves the demuxer back to the last key frame at or before the time (negative times are
    //! 0) in the video stream. Sound, queued data and timing stay as they are.
    void SeekVideo(float time);

    //! A picture buffer of the video's size
    std::shared_ptr<bs::PixelData> _CreateNewBuffer() override;

    //! The audio pull of the sound library: fills at most amount bytes with converted samples
    //! \returns the bytes written
    int _ReadAudioData(uint8_t* output, int amount);

    //! The data that feeds the video's sound, null without sound
    const boost::intrusive_ptr<ProceduralSoundData>& _GetAudioData() const { return AudioData; }

private:
    //! What reading one packet did
    enum class PacketReadResult {
        //! The end of the file, or the stream is not valid
        End,
        //! A packet was read and went to its decoder or waits for it
        Read,
        //! The wanted decoder takes no more input until its output is received
        DecoderFull
    };

    //! Converted samples that did not fit the sound library's buffer
    struct AudioChunk {
        std::vector<uint8_t> Bytes;
        size_t ReadOffset = 0;
    };

    bool _OpenStreams();
    bool _OpenCodec(int stream, bool video);
    bool _OpenAudioConverter();

    //! Receives a picture from the video decoder and converts it
    //! \returns true when a converted picture is ready
    bool _DecodeVideoFrame();
    //! The seconds at which the decoded picture is due
    float _PictureTime(const AVFrame& picture) const;
    //! Reads one packet for the video or the audio decoder. The packet lock must be held.
    PacketReadResult _ReadOnePacket(bool video);
    //! Sends the packet to the decoder, keeping it in the waiting list when the decoder is full
    PacketReadResult _SendPacket(AVPacket* packet, bool video);
    //! What a packet's sending did, the packet freed: Read when the decoder took it or refused
    //! it (a damaged packet is dropped, with a warning for the playback's first); End, with the
    //! stop message and the stream invalid, once the decoder refused more packets in a row than
    //! a damaged file has
    PacketReadResult _CountSendResult(int result, bool video, const char* stopmessage);
    //! After the file's last packet: tells the decoder that no more input comes, once, so that
    //! it gives up what it holds. End once that was done.
    PacketReadResult _SendEndOfInput(bool video);

    //! Copies the converted picture into a free buffer and uploads it, or drops it with a
    //! warning when every buffer is still being uploaded
    void _UpdateTexture();

    //! Stops and tells the listeners that the video ended
    void _OnStreamEndReached();

    const Clock TimeSource;

    std::string StreamFile;
    bs::HTexture OutputTexture;
    bool Playing = false;

    AVFormatContext* FormatContext = nullptr;
    AVCodecContext* VideoCodec = nullptr;
    int VideoIndex = -1;
    AVCodecContext* AudioCodec = nullptr;
    int AudioIndex = -1;

    SwsContext* ImageConverter = nullptr;
    SwrContext* AudioConverter = nullptr;

    AVFrame* DecodedFrame = nullptr;
    AVFrame* DecodedAudio = nullptr;
    AVFrame* ConvertedFrame = nullptr;

    //! One RGBA picture
    uint8_t* ConvertedFrameBuffer = nullptr;
    size_t ConvertedBufferSize = 0;

    //! Seconds per timestamp unit of the video stream
    float VideoTimeBase = 1.f;
    //! Seconds one picture of the video stream lasts, 0 when its frame rate is not known
    float FrameDuration = 0.f;

    int FrameWidth = 0;
    int FrameHeight = 0;
    int SampleRate = 0;
    int ChannelCount = 0;

    std::mutex AudioMutex;
    //! Guarded by AudioMutex
    std::list<AudioChunk> AudioQueue;

    bool AudioStarted = false;
    boost::intrusive_ptr<AudioSource> AudioStream;
    boost::intrusive_ptr<ProceduralSoundData> AudioData;

    //! Seconds of playback so far
    float PassedTime = 0.f;
    float CurrentFrameTime = 0.f;
    //! A picture of this playback was decoded, so CurrentFrameTime is its time
    bool PictureDecoded = false;
    //! A converted picture waits for its time
    bool NextFrameReady = false;

    //! Cleared by either thread on a decoding error
    std::atomic<bool> StreamValid{false};

    int64_t LastUpdateTime = 0;
    bool IsFirstFrame = true;

    //! Guards the demuxer, the decoders' input and the two waiting lists
    std::mutex PacketMutex;
    //! Packets read ahead for the other decoder, oldest first
    std::list<AVPacket*> WaitingVideoPackets;
    std::list<AVPacket*> WaitingAudioPackets;
    //! The demuxer gave its last packet
    bool FileEnded = false;
    //! The decoder was told that no more input comes
    bool VideoInputEnded = false;
    bool AudioInputEnded = false;
    //! Packets that the decoder refused since it last took one
    int VideoPacketsRefusedInARow = 0;
    int AudioPacketsRefusedInARow = 0;
    bool PacketRefusalLogged = false;
};

} // namespace GUI
} // namespace Korvanesh
