#pragma once
// The round trip to a peer as the acknowledgements of sendings measure it, and the wait before a
// sending counts as lost that follows from it
#include <cstdint>

namespace Korvanesh {

//! A smoothed round trip and its variation, kept as TCP keeps them: the first sample sets the
//! round trip and half of it as the variation; each later one moves the round trip by an eighth
//! of the difference and the variation by a quarter. A sending counts as lost once it has waited
//! the round trip and four times the variation (at least MIN_MARGIN_MS), within MIN_WAIT_MS and
//! MAX_WAIT_MS, so that on a path slower than the shortest wait the acknowledgements still come
//! in time.
class RoundTripEstimate {
public:
    //! The wait before the first sample, and the shortest: on a quick path, a wait shorter than
    //! this would resend what only a late update of the peer held back
    static constexpr int64_t MIN_WAIT_MS = 1000;
    //! The longest wait, whatever the samples said
    static constexpr int64_t MAX_WAIT_MS = 60000;
    //! The least margin above the round trip: an update of the peer, which acknowledges what came
    //! since its last one
    static constexpr int64_t MIN_MARGIN_MS = 50;

    //! The time from a sending to its acknowledgement; a negative one counts as 0
    void AddSample(int64_t milliseconds);

    //! How long a sending waits for its acknowledgement before it counts as lost
    [[nodiscard]] int64_t GetResendWait() const { return ResendWait; }
    [[nodiscard]] bool HasSamples() const { return Sampled; }
    //! The smoothed round trip in milliseconds; 0 before the first sample
    [[nodiscard]] double GetSmoothedMs() const { return Smoothed; }

private:
    double Smoothed = 0;
    double Variation = 0;
    bool Sampled = false;
    int64_t ResendWait = MIN_WAIT_MS;
};

} // namespace Korvanesh
