#include "Utility/Random.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

namespace Korvanesh {
namespace {

// The generator's arithmetic is on signed 32-bit words with wrap-around and arithmetic right
// shifts; products and left shifts go through unsigned words so they wrap without overflow
int32_t Multiply(int32_t left, uint32_t right) {
    return static_cast<int32_t>(static_cast<uint32_t>(left) * right);
}

int32_t Add(int32_t left, int right) {
    return static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(right));
}

int32_t ShiftLeft(int32_t value, int bits) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) << bits);
}

int32_t Word(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

int SeedFromTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;

    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return static_cast<int>(50 * milliseconds) + 25 * utc.tm_mday + 2 * utc.tm_sec +
           15 * utc.tm_hour + 2500;
}

} // namespace

Random::Random(int seed) : Seed(seed) {
    _Seed();
}

Random::Random() : Random(SeedFromTime()) {}

int Random::GetNumber() {
    if (Index == 0)
        _Regenerate();

    int32_t y = State[Index];
    Index = (Index + 1) % StateSize;

    y ^= y >> 11;
    y ^= ShiftLeft(y & Word(0xFF3A58AD), 7);
    y ^= ShiftLeft(y & ~Word(0x2073), 15);
    // The arithmetic shift copies the sign bit, which this cancels: the result is never negative
    y ^= y >> 18;
    return y;
}

int Random::GetNumber(int min, int max) {
    const int64_t span = static_cast<int64_t>(max) - min + 1;
    if (span < 1 || span > 2147483648)
        throw InvalidArgument("Random: GetNumber: the range " + std::to_string(min) + " to " +
                              std::to_string(max) + " is empty or holds more than 2^31 values");

    const uint32_t quotient = 2147483648u / static_cast<uint32_t>(span);
    const float divider = static_cast<float>(quotient) + 1.f;
    const float value = static_cast<float>(GetNumber()) / divider + static_cast<float>(min);

    // Single precision can round the highest draws one above max, and large bounds are not
    // exact as floats, so the result is clamped before it becomes an int
    return static_cast<int>(
        std::clamp(static_cast<double>(value), static_cast<double>(min), static_cast<double>(max)));
}

float Random::GetNumber(float min, float max) {
    constexpr float inverseOfTwoToThe31 = 1.f / 2147483648.f;
    return static_cast<float>(GetNumber()) * inverseOfTwoToThe31 * (max - min) + min;
}

float Random::GetFloat(float min, float max) {
    return GetNumber(min, max);
}

float Random::SymmetricRandom() {
    return GetFloat(0.f, 1.f) * 2.f - 1.f;
}

int Random::GetSeed() const {
    return Seed;
}

void Random::SetSeed(int seed) {
    Seed = seed;
    Index = 0;
    _Seed();
}

int Random::GetIndex() const {
    return Index;
}

void Random::SetIndex(int index) {
    if (index < 0)
        throw InvalidArgument("Random: SetIndex: index may not be negative, got " +
                              std::to_string(index));
    Index = index % StateSize;
}

void Random::SetAsMain() {
    if (Registration.Register(this))
        Logger::Log().Info("Random: old static access replaced by new");
}

Random* Random::Get() {
    return Services::Get<Random>();
}

void Random::_Seed() {
    State[0] = Seed;
    for (int i = 1; i < StateSize; ++i)
        State[i] = Add(Multiply(State[i - 1] ^ (State[i - 1] >> 30), 1812433253u), i);
}

void Random::_Regenerate() {
    // Each word pairs with the word at twice its position, rewritten in place in order
    for (int i = 0; i < StateSize; ++i) {
        const int32_t y =
            (State[i] & Word(0x80000000)) | (State[(2 * i) % StateSize] & Word(0x7FFFFFFF));
        State[i] = State[(i + 397) % StateSize] ^ (y >> 1);
        if (y & 1)
            State[i] ^= Word(0x9908B0DF);
    }
}

} // namespace Korvanesh
