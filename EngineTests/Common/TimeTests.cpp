#include "Common/Time.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;

TEST_CASE("Clocks agree and the steady clock never goes back", "[time]") {
    auto previous = Time::GetThreadSafeSteadyTimePoint();
    for (int i = 0; i < 1000; ++i) {
        const auto now = Time::GetThreadSafeSteadyTimePoint();
        CHECK(now >= previous);
        previous = now;
    }

    // Taken in either order, the two wall clocks bracket each other
    const int64_t msBefore = Time::GetTimeMs64();
    const int64_t micro = Time::GetTimeMicro64();
    const int64_t msAfter = Time::GetTimeMs64();
    CHECK(msBefore <= micro / 1000);
    CHECK(micro / 1000 <= msAfter);
    // Some time after 2020-01-01
    CHECK(msBefore > 1577836800000LL);
}
