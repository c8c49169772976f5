#include "Networking/RoundTripEstimate.h"

#include <algorithm>
#include <cmath>

namespace Korvanesh {

void RoundTripEstimate::AddSample(int64_t milliseconds) {
    const double sample = static_cast<double>(std::max<int64_t>(milliseconds, 0));
    if (!Sampled) {
        Smoothed = sample;
        Variation = sample / 2;
        Sampled = true;
    } else {
        // The variation is moved by the difference from the round trip before the sample
        Variation = 0.75 * Variation + 0.25 * std::abs(Smoothed - sample);
        Smoothed = 0.875 * Smoothed + 0.125 * sample;
    }

    const double wait = Smoothed + std::max(static_cast<double>(MIN_MARGIN_MS), 4 * Variation);
    ResendWait = static_cast<int64_t>(std::ceil(
        std::clamp(wait, static_cast<double>(MIN_WAIT_MS), static_cast<double>(MAX_WAIT_MS))));
}

} // namespace Korvanesh
