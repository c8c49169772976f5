#pragma once
#include "Common/Services.h"

#include <cstdint>

namespace Korvanesh {

//! The engine's pseudo-random generator: a 624-word generator of the Mersenne-twister family
//! with its own arithmetic, so its sequences differ from MT19937's for the same seed. A
//! generator has no lock: draw from one on one thread at a time.
class Random {
public:
    explicit Random(int seed);
    //! Seeds from the current UTC time
    Random();

    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;

    //! The next draw, from 0 to 2147483647
    int GetNumber();
    //! A draw mapped onto min..max, both included
    //! \exception InvalidArgument when max is below min or the range holds more than 2^31 values
    int GetNumber(int min, int max);
    //! A draw mapped onto min..max in single precision; the same operation as GetFloat
    float GetNumber(float min, float max);
    float GetFloat(float min, float max);
    //! A value from -1 to 1
    float SymmetricRandom();

    int GetSeed() const;
    //! Restarts the sequence of the seed
    void SetSeed(int seed);

    //! The position of the next state word to draw; 0 regenerates the state first
    int GetIndex() const;
    //! Moves the read position within the current state words, modulo 624
    //! \exception InvalidArgument when the index is negative
    void SetIndex(int index);

    //! Makes this the generator that Get returns
    void SetAsMain();
    //! The main generator, null when there is none
    [[nodiscard]] static Random* Get();

private:
    void _Seed();
    void _Regenerate();

    static constexpr int StateSize = 624;

    int32_t State[StateSize];
    int32_t Seed;
    int32_t Index = 0;

    //! Held once the generator was made the main one; the main generator is cleared as it goes
    ServiceRegistration<Random> Registration;
};

} // namespace Korvanesh
