/*
 * Drives a video player through whole playbacks, from the refusal of a file to the last picture,
 * mostly on small clips written for each case. Time stands still until a test advances the
 * player's clock, and pictures move on when a frame-begin event is fired through the engine's
 * handler. The pictures that a tick uploads are read back from the buffers that became locked
 * during it. Sound takes a separate path: the tests pull it from the player's audio data, at times
 * on a second thread. Log checks take a mark first and look only at the lines after it.
 */
#include "GUI/VideoPlayer.h"

#include "Common/DataStoring/NamedVars.h"
#include "GUI/LambdaDelegateSlot.h"
#include "Sound/ProceduralSound.h"

#include "Support/EventEngine.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/VideoClip.h"

#include "bsf/CoreThread.h"
#include "bsf/Texture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <catch2/catch.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A player on a clock that moves only when the test moves it, which counts the events it gets
//! and keeps every picture buffer it makes
class TestPlayer : public GUI::VideoPlayer {
public:
    // The base receives the clock before Now is initialised, so the clock may be read only once
    // construction is over. It reads Now through this, so each later change of Now is seen at
    // once.
    TestPlayer() : VideoPlayer([this] { return Now; }) {}

    using VideoPlayer::_GetAudioData;
    using VideoPlayer::SeekVideo;

    // Counts before handing on, so the call in which the player leaves the handler is counted too.
    int OnEvent(Event* event) override {
        ++EventCalls;
        return VideoPlayer::OnEvent(event);
    }

    // The cast cuts the seconds to whole ticks of the clock's own duration, since a floating-point
    // duration does not convert to it implicitly.
    void Advance(double seconds) {
        Now += std::chrono::duration_cast<PreciseTimePoint::duration>(
            std::chrono::duration<double>(seconds));
    }

    PreciseTimePoint Now{};
    int EventCalls = 0;
    // Shares ownership with the player, so the lock state and the pixels of a buffer stay readable
    // whatever the player does with it.
    std::vector<std::shared_ptr<bs::PixelData>> Buffers;

protected:
    // The player asks for a buffer only when it has no free one, so the length of Buffers is also
    // the number of buffers that playback needed at once.
    std::shared_ptr<bs::PixelData> _CreateNewBuffer() override {
        Buffers.push_back(VideoPlayer::_CreateNewBuffer());
        return Buffers.back();
    }
};

//! The plain clip's picture that the pixels show, -1 for none
int PictureShown(const bs::PixelData& pixels) {
    // The packed colour has red in its highest byte, so the shift leaves red alone as 0 to 255.
    // One channel is enough for a grey picture, and its centre stands for the whole.
    const int red =
        static_cast<int>(pixels.getColorAt(pixels.getWidth() / 2, pixels.getHeight() / 2) >> 24);
    // Only pictures 0 to 8 are candidates, so a test that checks pictures by number needs a clip
    // of nine at most.
    for (int picture = 0; picture < 9; ++picture) {
        // Lossy coding and colour conversion shift the grey a little, hence the tolerance of 6
        // either way. The first match wins, so the greys must lie more than 12 apart to be told
        // apart surely.
        if (std::abs(red - PictureGrey(picture)) <= 6)
            return picture;
    }
    return -1;
}

//! The pictures that a decoder of the file's video holds back before it gives the first
int PicturesHeldBack(const std::string& file) {
    // Must be null, as avformat_open_input then allocates the context itself. When opening fails
    // it frees the context, so the early return leaks nothing.
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0)
        return -1;
    // Stays -1 when no stream can be read, which fails a caller's check for more than 0 just as a
    // delay of 0 does.
    int delay = -1;
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams > 0)
        delay = context->streams[0]->codecpar->video_delay;
    avformat_close_input(&context);
    return delay;
}

//! Of the pictures of the file's video: those without a presentation time, and those without
//! even FFmpeg's best-effort guess of one
struct UntimedPictures {
    int WithoutPresentationTime = 0;
    int WithoutAnyTime = 0;
};

// Decodes the whole video with FFmpeg directly, apart from the player, so that a test can prove
// its clip really has untimed pictures before it judges how the player treats them.
UntimedPictures DecodeUntimedPictures(const std::string& file) {
    UntimedPictures untimed;
    AVFormatContext* context = nullptr;
    REQUIRE(avformat_open_input(&context, file.c_str(), nullptr, nullptr) >= 0);
    REQUIRE(avformat_find_stream_info(context, nullptr) >= 0);
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    REQUIRE(video >= 0);
    const AVCodecParameters* parameters = context->streams[video]->codecpar;
    AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    REQUIRE(avcodec_parameters_to_context(decoder, parameters) >= 0);
    REQUIRE(avcodec_open2(decoder, decoder->codec, nullptr) >= 0);

    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    // One packet may yield no picture or several, so the decoder is emptied after each packet.
    // Each comparison adds 1 or 0 to its count. A picture that lacks only its presentation time
    // raises the first count alone, which is why the first is never below the second when the
    // guess falls back on other times.
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder, picture) >= 0) {
            untimed.WithoutPresentationTime += picture->pts == AV_NOPTS_VALUE;
            untimed.WithoutAnyTime += picture->best_effort_timestamp == AV_NOPTS_VALUE;
            av_frame_unref(picture);
        }
    };
    while (av_read_frame(context, packet) >= 0) {
        if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0)
            receive();
        // Every packet read is released, including those of other streams and those the decoder
        // did not take, before the next read reuses the same AVPacket.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the stream is over. It then gives the pictures it held
    // back for reordering, which would otherwise be missing from the counts.
    avcodec_send_packet(decoder, nullptr);
    receive();

    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
    return untimed;
}

//! A raw video file whose first line claims the picture size, with one picture of it or, for a
//! large one, its first 64 KiB
std::string RawVideoClaim(int width, int height) {
    // A 4:2:0 picture takes one and a half bytes a pixel: a full brightness plane and two colour
    // planes of a quarter each. 8192 x 2 gives 24576 bytes and is written whole, while 16000 x
    // 16000 would give 384000000 and is cut to 65536.
    const size_t picture = std::min(static_cast<size_t>(width) * height * 3 / 2, size_t{65536});
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
           " F10:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(picture, '\x80');
}

//! An engine with an event handler, a renderer's core thread whose uploads finish when the test
//! says so, a folder for clips and a player whose playback-ended calls are recorded
class VideoFixture {
public:
    // The core thread has to run before a test plays anything, as playing creates a texture. The
    // listener checks that the texture is already gone when playback-ended is called, so a
    // listener never sees the old video's picture.
    VideoFixture() {
        bs::CoreThread::startUp();
        Player.OnPlaybackEnded.Register(boost::intrusive_ptr<BaseDelegateSlot>(
            new LambdaDelegateSlot([this](const boost::intrusive_ptr<NamedVars>& values) {
                std::string file;
                CHECK(values->GetValueAndConvertTo("oldvideo", file));
                EndedWith.push_back(file);
                CHECK_FALSE(Player.GetTexture());
            }),
            false));
    }
    // Stop comes first so that the player lets go of its texture while the core thread still runs.
    // The members are destroyed only after this body.
    ~VideoFixture() {
        Player.Stop();
        bs::CoreThread::shutDown();
    }

    // Writes over an earlier clip of the same name, so a test that keeps the default name across
    // several videos stops the player in between.
    std::string Clip(const VideoClip& clip, const std::string& name = "clip.mkv") {
        const std::string path = Folder.File(name);
        WriteVideoClip(path, clip);
        return path;
    }

    //! Fires one frame-begin event through the engine's handler
    void Tick() {
        Engine.Events.CallEvent(new Event(EVENT_TYPE_FRAME_BEGIN, new IntegerEventData(0)));
    }

    //! Fires a frame-begin event once the seconds passed and returns the pictures it uploaded,
    //! in picture order; unless told otherwise the uploads finish afterwards
    std::vector<int> TickAfter(double seconds, bool finishuploads = true) {
        // Taken before the tick, because a buffer whose upload was held back earlier is still
        // locked and must not count as uploaded again.
        std::vector<bool> lockedBefore;
        for (const auto& buffer : Player.Buffers)
            lockedBefore.push_back(buffer->isLocked());

        Player.Advance(seconds);
        Tick();

        std::vector<int> uploaded;
        for (size_t i = 0; i < Player.Buffers.size(); ++i) {
            // Counts a buffer that went from free to locked, or one made during this tick and
            // therefore beyond the end of lockedBefore. With buffers 0 and 1 locked before and a
            // third made now, only the third counts.
            if (Player.Buffers[i]->isLocked() && (i >= lockedBefore.size() || !lockedBefore[i]))
                uploaded.push_back(PictureShown(*Player.Buffers[i]));
        }
        // Buffers are reused in rotation, so their index says nothing about picture order. Sorting
        // makes the result comparable but hides the order in which the pictures were shown;
        // TexturePicture tells which came last.
        std::sort(uploaded.begin(), uploaded.end());

        // Waits until the core thread has done the queued uploads, which unlocks their buffers.
        // Without it they stay locked into the next tick.
        if (finishuploads)
            bs::gCoreThread().submitAll(true);
        return uploaded;
    }

    //! The picture that the output texture shows
    int TexturePicture() const { return PictureShown(Player.GetTexture()->getPixels()); }

    // The members are destroyed in reverse order, so the player goes before the folder that holds
    // its clip and before the engine that sends it events.
    EventEngine Engine;
    TempFolder Folder{"VideoPlayer"};
    TestPlayer Player;
    std::vector<std::string> EndedWith;
};

using Pictures = std::vector<int>;

} // namespace

TEST_CASE("FFmpeg's log reaches the engine's log by whole lines, at the engine's levels",
          "[gui][video]") {
    // Comes before the first av_log, because FFmpeg's default is to write its messages to stderr,
    // where the recording logger would not see them.
    GUI::VideoPlayer::LoadFFMPEG();
    RecordingLogger& log = TestLog();

    struct Row {
        int Level;
        std::string Line;
    };
    const std::vector<Row> rows{
        {AV_LOG_PANIC, "[ERROR] [FFMPEG FATAL] panic"},
        {AV_LOG_FATAL, "[ERROR] [FFMPEG FATAL] fatal"},
        {AV_LOG_ERROR, "[ERROR] [FFMPEG] error"},
        {AV_LOG_WARNING, "[WARNING] [FFMPEG] warning"},
        {AV_LOG_INFO, "[INFO] [FFMPEG] info"},
    };
    for (const Row& row : rows) {
        const size_t mark = log.Mark();
        // The message is the last word of the expected line, so "[ERROR] [FFMPEG FATAL] panic" is
        // logged as "panic". A row's message must therefore contain no space.
        const std::string text = row.Line.substr(row.Line.rfind(' ') + 1);
        av_log(nullptr, row.Level, "%s\n", text.c_str());
        CHECK(log.LinesSince(mark) == std::vector<std::string>{row.Line});
    }

    SECTION("Messages below the info level are dropped") {
        const size_t mark = log.Mark();
        av_log(nullptr, AV_LOG_VERBOSE, "verbose\n");
        av_log(nullptr, AV_LOG_DEBUG, "debug\n");
        CHECK(log.LinesSince(mark).empty());
    }
    SECTION("A line is logged once its newline arrives") {
        const size_t mark = log.Mark();
        av_log(nullptr, AV_LOG_INFO, "first %d, ", 1);
        av_log(nullptr, AV_LOG_INFO, "then %s", "two");
        CHECK(log.LinesSince(mark).empty());
        av_log(nullptr, AV_LOG_INFO, "\n");
        CHECK(log.LinesSince(mark) ==
              std::vector<std::string>{"[INFO] [FFMPEG] first 1, then two"});
    }
    SECTION("A message over 1023 bytes is cut with a warning") {
        const size_t mark = log.Mark();
        // 1501 bytes go in with the newline and the first 1023 are kept.
        av_log(nullptr, AV_LOG_INFO, "%s\n", std::string(1500, 'x').c_str());
        // The cut took the newline with it: the line goes on with the next message
        CHECK(
            log.LinesSince(mark) ==
            std::vector<std::string>{"[WARNING] FFMPEG log message was too long and is truncated"});
        av_log(nullptr, AV_LOG_INFO, "\n");
        CHECK(log.LinesSince(mark).back() == "[INFO] [FFMPEG] " + std::string(1023, 'x'));
    }
}

TEST_CASE("A video player refuses what it cannot play and stays idle", "[gui][video]") {
    VideoFixture fixture;
    RecordingLogger& log = TestLog();

    struct Row {
        std::string Name;
        std::string File;
        std::string Line;
    };
    VideoClip sixChannels;
    sixChannels.AudioChannels = 6;
    // The name ends like a video's but the content is plain text, so the refusal must come from
    // FFmpeg's parsing and not from the missing-file check.
    WriteWholeFile(fixture.Folder.File("notes.mkv"), "not a video at all");
    const std::vector<Row> rows{
        {"a missing file", fixture.Folder.File("missing.mkv"),
         "[ERROR] VideoPlayer: Play: file doesn't exist: " + fixture.Folder.File("missing.mkv")},
        {"a file that is no video", fixture.Folder.File("notes.mkv"),
         "[ERROR] VideoPlayer: Play: ffmpeg failed to parse / setup playback for the file"},
        {"sound in six channels", fixture.Clip(sixChannels, "six.mkv"),
         "[ERROR] VideoPlayer: FFMPEG: Unsupported audio channel count, only 1 or 2 are "
         "supported"},
    };

    // One player goes through all rows, so a refusal must also leave it fit for the next Play.
    for (const Row& row : rows) {
        CAPTURE(row.Name);
        const size_t mark = log.Mark();
        CHECK_FALSE(fixture.Player.Play(row.File));
        CHECK(log.HasLineContaining(row.Line, mark));

        CHECK_FALSE(fixture.Player.GetTexture());
        CHECK_FALSE(fixture.Player.IsStreamValid());
        CHECK_FALSE(fixture.Player.HasAudio());
        CHECK_FALSE(fixture.Player._GetAudioData());
        CHECK(fixture.Player.GetDuration() == 0.f);
        fixture.Tick();
        // A refused Play must not register the player with the event handler, or the tick would
        // have reached it.
        CHECK(fixture.Player.EventCalls == 0);
    }
}

TEST_CASE("A video whose pictures are larger than the player shows is refused", "[gui][video]") {
    VideoFixture fixture;
    RecordingLogger& log = TestLog();

    struct Row {
        int Width;
        int Height;
        bool Played;
    };
    // No side above 8192, no more pixels than 8192 x 4320
    for (const Row& row : {Row{16000, 16000, false}, Row{8194, 2, false}, Row{8192, 4322, false},
                           Row{8192, 2, true}, Row{2, 8192, true}}) {
        CAPTURE(row.Width, row.Height);
        const std::string file = fixture.Folder.File("claim.y4m");
        WriteWholeFile(file, RawVideoClaim(row.Width, row.Height));

        const size_t mark = log.Mark();
        CHECK(fixture.Player.Play(file) == row.Played);
        // The comparison with !row.Played checks both ways: a refused size must log the line and a
        // played one must not.
        CHECK(log.HasLineContaining("[ERROR] VideoPlayer: FFMPEG: the video's pictures of " +
                                        std::to_string(row.Width) + "x" +
                                        std::to_string(row.Height) +
                                        " are larger than the player shows (8192 on a side and "
                                        "35389440 pixels at most)",
                                    mark) == !row.Played);
        CHECK(static_cast<bool>(fixture.Player.GetTexture()) == row.Played);
        // Ends the playback before the next turn writes a new file under the same name.
        fixture.Player.Stop();
    }
}

TEST_CASE("A video player reports its clip's picture and sound", "[gui][video]") {
    VideoFixture fixture;

    struct Row {
        int Channels;
        int Rate;
    };
    // The row without sound expects a reported rate of 0, while the clip itself still gets an
    // ordinary rate to be written with.
    for (const Row& row : {Row{0, 0}, Row{1, 8000}, Row{2, 22050}}) {
        CAPTURE(row.Channels);
        VideoClip clip;
        clip.AudioChannels = row.Channels;
        clip.AudioRate = row.Channels > 0 ? row.Rate : 8000;
        REQUIRE(fixture.Player.Play(fixture.Clip(clip)));

        CHECK(fixture.Player.IsStreamValid());
        CHECK(fixture.Player.GetVideoWidth() == 32);
        CHECK(fixture.Player.GetVideoHeight() == 24);
        // The margin allows for a container that counts one picture of 0.1 seconds more or less.
        CHECK(fixture.Player.GetDuration() == Approx(0.5f).margin(0.11f));
        REQUIRE(fixture.Player.GetTexture());
        CHECK(fixture.Player.GetTexture()->getWidth() == 32);
        CHECK(fixture.Player.GetTexture()->getUsage() == bs::TU_DYNAMIC);

        // Without sound nothing is there to play it
        CHECK(fixture.Player.HasAudio() == (row.Channels > 0));
        CHECK(static_cast<bool>(fixture.Player._GetAudioData()) == (row.Channels > 0));
        CHECK(fixture.Player.GetAudioChannelCount() == row.Channels);
        CHECK(fixture.Player.GetAudioSampleRate() == row.Rate);
        fixture.Player.Stop();
    }
}

TEST_CASE("Each frame-begin event shows the pictures that are due, then the video ends",
          "[gui][video]") {
    VideoFixture fixture;
    const std::string clip = fixture.Clip(VideoClip{});
    REQUIRE(fixture.Player.Play(clip));

    // Pictures are due every 0.1 seconds from 0 on
    CHECK(fixture.TickAfter(0) == Pictures{0});
    CHECK(fixture.TexturePicture() == 0);
    CHECK(fixture.TickAfter(0.05) == Pictures{});
    CHECK(fixture.TickAfter(0.1) == Pictures{1});
    CHECK(fixture.TickAfter(0.2) == Pictures{2, 3});
    CHECK(fixture.TexturePicture() == 3);
    // The clock stands at 0.35, yet the player reports 0.4: the end of picture 3, at which picture
    // 4 becomes due.
    CHECK(fixture.Player.GetCurrentTime() == Approx(0.4f));

    // The last picture is shown for a frame before the video ends
    CHECK(fixture.TickAfter(0.1) == Pictures{4});
    CHECK(fixture.TexturePicture() == 4);
    CHECK(fixture.EndedWith.empty());

    // The clock stands at 0.55, past the end of picture 4 at 0.5. This event uploads nothing and
    // ends the video.
    CHECK(fixture.TickAfter(0.1) == Pictures{});
    CHECK(fixture.EndedWith == std::vector<std::string>{clip});
    CHECK_FALSE(fixture.Player.GetTexture());
    CHECK_FALSE(fixture.Player.IsStreamValid());

    // The ended player answered its last event by leaving the handler
    const int calls = fixture.Player.EventCalls;
    fixture.Tick();
    CHECK(fixture.Player.EventCalls == calls);
    CHECK(fixture.EndedWith.size() == 1);
}

TEST_CASE("The pictures a decoder holds back for B-frames are shown at the end of the file",
          "[gui][video]") {
    VideoFixture fixture;
    VideoClip clip;
    clip.Pictures = 8;
    clip.BFrames = 2;
    const std::string file = fixture.Clip(clip);
    // Makes sure that the clip really has delayed pictures; without any, the test would pass
    // without reaching the end-of-file case.
    REQUIRE(PicturesHeldBack(file) > 0);
    REQUIRE(fixture.Player.Play(file));

    Pictures shown;
    // The bound of 24 ticks turns a video that never ends into a failed check instead of an
    // endless loop.
    for (int tick = 0; tick < 3 * clip.Pictures && fixture.EndedWith.empty(); ++tick) {
        const Pictures uploaded = fixture.TickAfter(0.1);
        shown.insert(shown.end(), uploaded.begin(), uploaded.end());
    }
    CHECK(shown == Pictures{0, 1, 2, 3, 4, 5, 6, 7});
    CHECK(fixture.EndedWith == std::vector<std::string>{file});
}

TEST_CASE("Pictures that an AVI file gives no time are shown one frame apart", "[gui][video]") {
    // MPEG-4 with B-frames in AVI, whose reader leaves the pictures around a B-frame without a
    // presentation time and the last one without any
    VideoFixture fixture;
    VideoClip clip;
    clip.Pictures = 8;
    clip.BFrames = 2;
    clip.Container = "avi";
    const std::string file = fixture.Clip(clip, "untimed.avi");
    const UntimedPictures untimed = DecodeUntimedPictures(file);
    // Both kinds must occur in the clip: pictures for which only the best-effort guess gives a
    // time, and pictures for which not even that does.
    REQUIRE(untimed.WithoutPresentationTime > untimed.WithoutAnyTime);
    REQUIRE(untimed.WithoutAnyTime > 0);
    REQUIRE(fixture.Player.Play(file));

    Pictures shown;
    size_t mostInOneTick = 0;
    int ticks = 0;
    for (; ticks < 3 * clip.Pictures && fixture.EndedWith.empty(); ++ticks) {
        const Pictures uploaded = fixture.TickAfter(0.1);
        mostInOneTick = std::max(mostInOneTick, uploaded.size());
        shown.insert(shown.end(), uploaded.begin(), uploaded.end());
    }
    CHECK(shown == Pictures{0, 1, 2, 3, 4, 5, 6, 7});
    // A picture shown at once for want of a time would share a tick with another and make this 2.
    CHECK(mostInOneTick == 1);
    // The last picture comes a frame after the one before it, and stays for a frame
    CHECK(ticks >= clip.Pictures + 1);
    CHECK(fixture.EndedWith == std::vector<std::string>{file});
}

TEST_CASE("A real AVI film whose pictures carry no time plays its whole length", "[gui][video]") {
    // An H.264 film with AAC sound, 8.36 seconds long, none of whose 208 pictures has a
    // presentation time
    const std::string file = "/usr/share/forensics-samples/original-files/movie2/movie-hello.avi";
    if (!std::filesystem::exists(file)) {
        WARN("Skipped: " << file << " is missing (Debian's forensics-samples-files has it)");
        return;
    }
    VideoFixture fixture;
    REQUIRE(fixture.Player.Play(file));
    CHECK(fixture.Player.GetDuration() == Approx(8.36f).margin(0.01f));

    // 60 frames a second
    size_t pictures = 0;
    size_t mostInOneTick = 0;
    int ticks = 0;
    // 1200 ticks are 20 seconds, far beyond the film's end at about tick 502, so the bound matters
    // only if playback never ends.
    for (; ticks < 1200 && fixture.EndedWith.empty(); ++ticks) {
        // Only the number of pictures is used, since PictureShown knows just the greys of the
        // written clips.
        const size_t uploaded = fixture.TickAfter(1.0 / 60).size();
        pictures += uploaded;
        mostInOneTick = std::max(mostInOneTick, uploaded);
    }
    CHECK(pictures == 208);
    // 208 pictures in 8.36 seconds come about every 2.4 ticks, so two in one tick would mean that
    // one was shown too early or too late.
    CHECK(mostInOneTick == 1);
    CHECK(ticks / 60.0 == Approx(8.36).margin(0.1));
    CHECK(fixture.EndedWith == std::vector<std::string>{file});
}

TEST_CASE("After a stall every picture that became due is shown, in order", "[gui][video]") {
    VideoFixture fixture;
    VideoClip clip;
    clip.Pictures = 6;
    clip.PicturesPerSecond = 4;
    REQUIRE(fixture.Player.Play(fixture.Clip(clip)));

    CHECK(fixture.TickAfter(0) == Pictures{0});
    // Pictures are 0.25 seconds apart, so at 1.1 those of 0.25, 0.5, 0.75 and 1.0 are due. They
    // need all four buffers at once, which works because the first tick's upload has finished.
    CHECK(fixture.TickAfter(1.1) == Pictures{1, 2, 3, 4});
    // The newest went last
    CHECK(fixture.TexturePicture() == 4);
    CHECK(fixture.TickAfter(0.25) == Pictures{5});
}

TEST_CASE("A picture due while all four buffers upload is dropped, and playback goes on",
          "[gui][video]") {
    VideoFixture fixture;
    RecordingLogger& log = TestLog();
    VideoClip clip;
    clip.Pictures = 7;
    REQUIRE(fixture.Player.Play(fixture.Clip(clip)));

    // The uploads are held back here and in the next three ticks, so each picture locks another
    // buffer until all four are taken.
    CHECK(fixture.TickAfter(0, false) == Pictures{0});
    CHECK(fixture.TickAfter(0.1, false) == Pictures{1});
    CHECK(fixture.TickAfter(0.1, false) == Pictures{2});
    CHECK(fixture.TickAfter(0.1, false) == Pictures{3});

    const size_t mark = log.Mark();
    // Picture 4 is due but finds no buffer. The uploads finish only after this event, so the
    // texture then shows picture 3 and the next tick has free buffers again.
    CHECK(fixture.TickAfter(0.1) == Pictures{});
    CHECK(log.HasLineContaining(
        "[WARNING] VideoPlayer: all texture data buffers are still locked, skipping update", mark));
    CHECK(fixture.Player.Buffers.size() == 4);
    CHECK(fixture.TexturePicture() == 3);

    // Picture 4 is not made up for later: playback goes on with the one due at 0.5.
    CHECK(fixture.TickAfter(0.1) == Pictures{5});
    CHECK(fixture.TexturePicture() == 5);
    CHECK(fixture.EndedWith.empty());
}

TEST_CASE("Stop ends a video without telling its listeners", "[gui][video]") {
    VideoFixture fixture;
    const std::string clip = fixture.Clip(VideoClip{});
    REQUIRE(fixture.Player.Play(clip));
    CHECK(fixture.TickAfter(0) == Pictures{0});

    fixture.Player.Stop();
    CHECK_FALSE(fixture.Player.GetTexture());
    CHECK(fixture.EndedWith.empty());

    SECTION("The next event leaves the handler") {
        const int calls = fixture.Player.EventCalls;
        fixture.Tick();
        fixture.Tick();
        // Two ticks but one call: Stop leaves the player registered, and it drops out by its
        // answer to the next event.
        CHECK(fixture.Player.EventCalls == calls + 1);
        CHECK(fixture.EndedWith.empty());
    }
    SECTION("A new video right away gets each event once") {
        REQUIRE(fixture.Player.Play(clip));
        const int calls = fixture.Player.EventCalls;
        // Half a second passes after Play, yet only picture 0 is due, because a video's time
        // starts with its first event. A single further call shows that playing again before the
        // player had left did not register it twice.
        CHECK(fixture.TickAfter(0.5) == Pictures{0});
        CHECK(fixture.Player.EventCalls == calls + 1);
    }
}

TEST_CASE("A video's sound is pulled on another thread as its 16-bit samples, interleaved",
          "[gui][video][threading]") {
    for (const int channels : {1, 2}) {
        CAPTURE(channels);
        VideoFixture fixture;
        VideoClip clip;
        clip.AudioChannels = channels;
        REQUIRE(fixture.Player.Play(fixture.Clip(clip)));
        const ProceduralSoundData::pointer data = fixture.Player._GetAudioData();
        REQUIRE(data);

        // Pulls of 1 002 bytes split the file's sound frames anywhere
        std::vector<uint8_t> pulled;
        // The thread makes no checks itself, as Catch2's assertions are not made for several
        // threads. It alone writes pulled, which the test reads only after the join.
        std::thread puller([&] {
            std::vector<uint8_t> buffer(1002);
            while (const int read = data->ReadAudioData(buffer.data(), 1002))
                pulled.insert(pulled.end(), buffer.begin(), buffer.begin() + read);
        });

        // The pictures play meanwhile, short of the end
        for (int tick = 0; tick < 4; ++tick)
            fixture.TickAfter(0.1);
        puller.join();

        // Half a second at 8 000 sample frames a second
        CHECK(pulled == RampBytes(channels, 4000));
        CHECK(fixture.EndedWith.empty());
    }
}

TEST_CASE("A video stopped while its sound is pulled gives no more sound",
          "[gui][video][threading]") {
    VideoFixture fixture;
    VideoClip clip;
    clip.AudioChannels = 2;
    // 100 pictures at ten a second last 10 seconds, so Stop is likely to come while sound is still
    // left to pull.
    clip.Pictures = 100;
    REQUIRE(fixture.Player.Play(fixture.Clip(clip)));
    const ProceduralSoundData::pointer data = fixture.Player._GetAudioData();
    REQUIRE(data);

    std::atomic<int> pulls{0};
    std::atomic<bool> done{false};
    std::thread puller([&] {
        std::vector<uint8_t> buffer(400);
        while (data->ReadAudioData(buffer.data(), 400) > 0)
            ++pulls;
        done = true;
    });

    fixture.TickAfter(0);
    // Waits for the first successful pull so that Stop meets a reader at work. Checking done as
    // well keeps the loop from hanging if the very first pull gives nothing.
    while (pulls == 0 && !done)
        std::this_thread::yield();
    fixture.Player.Stop();
    puller.join();

    std::vector<uint8_t> buffer(400);
    // The test still holds the sound data after Stop, as a sound library might, so a late pull
    // must return 0 rather than touch the ended stream.
    CHECK(data->ReadAudioData(buffer.data(), 400) == 0);
    CHECK_FALSE(data->IsValid());
}

TEST_CASE("Seeking moves the pictures back to the key frame before the time, not the sound",
          "[gui][video]") {
    VideoFixture fixture;
    RecordingLogger& log = TestLog();
    REQUIRE(fixture.Player.Play(fixture.Clip(VideoClip{})));
    CHECK(fixture.TickAfter(0) == Pictures{0});

    const size_t mark = log.Mark();
    fixture.Player.SeekVideo(0.05f);
    CHECK(log.HasLineContaining("[WARNING] VideoPlayer: SeekVideo: audio seeking not implemented!",
                                mark));

    // The picture decoded before the seek comes first, then the clip's only key frame again
    CHECK(fixture.TickAfter(0.15) == Pictures{0, 1, 1});
    CHECK(fixture.TexturePicture() == 1);
    CHECK(fixture.Player.GetCurrentTime() == Approx(0.2f));
}

namespace {

//! Plays the file: pulls all of its sound, as the sound library would ahead of the pictures,
//! then shows the pictures as they become due until the video ends
//! \returns the sound's bytes in all and the pictures shown, in order
std::pair<size_t, Pictures> PlayThrough(VideoFixture& fixture, const std::string& file,
                                        int pictures) {
    REQUIRE(fixture.Player.Play(file));
    const ProceduralSoundData::pointer data = fixture.Player._GetAudioData();
    REQUIRE(data);

    size_t sound = 0;
    std::vector<uint8_t> buffer(4096);
    while (const int read = data->ReadAudioData(buffer.data(), 4096))
        sound += static_cast<size_t>(read);

    Pictures shown;
    // The fixture may have played other files before, so the end is seen as a growth of EndedWith
    // and not as its first entry.
    const size_t ended = fixture.EndedWith.size();
    for (int tick = 0; tick < 2 * pictures && fixture.EndedWith.size() == ended; ++tick) {
        // The first tick passes no time and starts the video; each later one moves on by one
        // picture at ten a second.
        const Pictures uploaded = fixture.TickAfter(tick == 0 ? 0 : 0.1);
        shown.insert(shown.end(), uploaded.begin(), uploaded.end());
    }
    return {sound, shown};
}

} // namespace

TEST_CASE("A sound packet that its decoder refuses is dropped and the video plays to its end",
          "[gui][video]") {
    // MPEG-4 pictures with AC-3 sound in AVI, as many films come, one of whose sound packets is
    // damaged
    VideoClip clip;
    clip.Pictures = 8;
    clip.AudioChannels = 2;
    clip.AudioRate = 48000;
    clip.AC3Sound = true;
    clip.Container = "avi";

    VideoFixture fixture;
    const std::string whole = fixture.Clip(clip, "whole.avi");
    // The undamaged clip gives the measure for the damaged one, so the test needs no fixed byte
    // count for what the AC-3 decoder puts out.
    const auto [wholeSound, wholePictures] = PlayThrough(fixture, whole, 8);
    REQUIRE(wholePictures == Pictures{0, 1, 2, 3, 4, 5, 6, 7});
    REQUIRE(wholeSound > 0);

    clip.DamagedSoundPacket = 3;
    const std::string damaged = fixture.Clip(clip, "damaged.avi");
    const size_t mark = TestLog().Mark();
    const auto [sound, pictures] = PlayThrough(fixture, damaged, 8);

    CHECK(pictures == wholePictures);
    CHECK(fixture.EndedWith == std::vector<std::string>{whole, damaged});
    // Only the damaged AC-3 frame is missing, and the one before it, to which the AVI reader
    // joins it: 1 536 sample frames of 2 channels each
    CHECK(sound < wholeSound);
    // Two frames of 1536 samples in 2 channels at 2 bytes each make 12288 bytes, the most that may
    // be missing.
    CHECK(sound >= wholeSound - size_t{2} * 1536 * 2 * 2);
    CHECK(TestLog().HasLineContaining(
        "[WARNING] VideoPlayer: the audio decoder refused a packet (error ", mark));
    // Neither line may appear, as a single refused packet must not be taken for a failure of the
    // whole stream.
    CHECK_FALSE(TestLog().HasLineContaining("send error", mark));
    CHECK_FALSE(TestLog().HasLineContaining("Stream is invalid", mark));
}

TEST_CASE("A stream whose decoder refuses packet after packet ends the playback", "[gui][video]") {
    VideoFixture fixture;
    VideoClip clip;
    clip.Pictures = 30;
    clip.AudioChannels = 1;
    clip.AudioRate = 48000;
    clip.AC3Sound = true;
    clip.DamagedSoundPacket = 0;
    // Three seconds at 48000 hold about 94 AC-3 frames of 1536 samples, so 1000 from packet 0 on
    // covers them all and the decoder never gets a good one.
    clip.DamagedSoundPackets = 1000;
    // NUT, whose reader hands the damaged frames over one by one
    clip.Container = "nut";
    const std::string file = fixture.Clip(clip, "broken.nut");
    REQUIRE(fixture.Player.Play(file));

    const size_t mark = TestLog().Mark();
    std::vector<uint8_t> buffer(4096);
    // The pull has to come before the tick, since it is what runs into the refused packets. It
    // returns 0 once the player gives up on the sound.
    CHECK(fixture.Player._GetAudioData()->ReadAudioData(buffer.data(), 4096) == 0);
    CHECK(TestLog().HasLineContaining("[ERROR] Audio stream send error, stopping audio playback",
                                      mark));
    // The failed sound ends the video as well: the next event shows not even picture 0 and calls
    // the listeners as at a normal end.
    CHECK(fixture.TickAfter(0) == Pictures{});
    CHECK(fixture.EndedWith == std::vector<std::string>{file});
}
