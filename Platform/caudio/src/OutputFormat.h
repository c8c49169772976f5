#pragma once
// The samples that the mixer puts out

namespace cAudio::detail {

//! Output samples: signed 16-bit stereo
constexpr int OUTPUT_CHANNELS = 2;
constexpr int OUTPUT_FRAME_BYTES = 2 * OUTPUT_CHANNELS;
//! The output rate when the caller lets the library choose, and while no device is open
constexpr int DEFAULT_RATE = 48000;

} // namespace cAudio::detail
