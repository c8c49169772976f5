#pragma once
// Small video files made with FFmpeg's own encoders, for the tests of video playback
#include <cstdint>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! What a clip holds: MPEG-4 pictures, without B-frames unless asked (a decoder holds pictures
//! back for B-frames), and 16-bit PCM sound of the ramp (RampSamples) in as many channels, none
//! for a silent clip
struct VideoClip {
    int Width = 32;
    int Height = 24;
    int Pictures = 5;
    int PicturesPerSecond = 10;
    //! B-frames in a row at most
    int BFrames = 0;
    //! 0 for no sound stream
    int AudioChannels = 0;
    int AudioRate = 8000;
    //! Pictures full of detail, as a real film has, instead of one flat grey each
    bool Detailed = false;
    //! The file's format by FFmpeg's name: "matroska", or "avi" as many old films come
    std::string Container = "matroska";
    //! AC-3 sound of a quiet tone instead of the ramp; AudioRate must be one AC-3 has (48 000,
    //! 44 100 or 32 000)
    bool AC3Sound = false;
    //! The first sound packet (counting from 0) whose first bytes are wiped, so that a decoder
    //! refuses it as damaged, -1 for none, and how many packets in a row are damaged from it on
    int DamagedSoundPacket = -1;
    int DamagedSoundPackets = 1;
};

//! Writes the clip in its container. Picture i is shown at i / PicturesPerSecond seconds and,
//! unless detailed, is a flat grey of PictureGrey(i). The sound lasts as long as the pictures.
//! \exception std::runtime_error when FFmpeg fails
void WriteVideoClip(const std::string& path, const VideoClip& clip);

//! The grey level (0..255) of a plain clip's picture
int PictureGrey(int picture);

//! The first frames sample frames of the clip's sound, interleaved: sample n (counting every
//! channel's samples in turn) is n, wrapping at 16 bits, as little-endian bytes
std::vector<uint8_t> RampBytes(int channels, int frames);

} // namespace Korvanesh::Test
