#pragma once
#include <string>

namespace Korvanesh::Test {

//! The bytes of a RIFF WAVE file of a sine tone: 16-bit mono samples at the rate, frames of
//! them (2 bytes each)
std::string MakeWav(int rate, int frames);

} // namespace Korvanesh::Test
