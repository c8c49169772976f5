/*
 * Checks how many bytes a sender may have under way, first in fixed scenarios with exact numbers,
 * then in a simulation held against an upper bound. Fill and the simulation ask HasRoom before
 * each OnSent; acknowledgements give room back, and CheckLost, told the time and the resend wait,
 * takes overdue or overtaken datagrams out of flight. Time is a plain number handed in, so nothing
 * sleeps. The simulation keeps its own account of bytes sent and newly acknowledged, and compares
 * stretches of steps with what the window was entitled to let go.
 */
#include "Networking/SendWindow.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Korvanesh;

namespace {

// Ids are handed out consecutively from here, so id - FIRST_ID indexes the simulation's
// per-datagram lists: 1004 is entry 3.
constexpr uint32_t FIRST_ID = 1001;
constexpr int64_t WAIT_MS = 1000;

//! Acknowledges the ids, which need not be ascending, as one acknowledgement
void Acknowledge(SendWindow& window, std::vector<uint32_t> ids) {
    // front() and back() are undefined on an empty vector, and a simulated peer may well choose
    // nothing in a step.
    if (ids.empty())
        return;
    std::sort(ids.begin(), ids.end());
    // One bit for each id from the lowest to the highest, low bit first. For 1001 and 1010 the
    // difference is 9, so there are 9 / 8 + 1 = 2 bytes, and 1010 sets bit 1 of the second.
    std::vector<uint8_t> bits((ids.back() - ids.front()) / 8 + 1, 0);
    for (const uint32_t id : ids)
        bits[(id - ids.front()) / 8] |= static_cast<uint8_t>(1U << ((id - ids.front()) % 8));
    window.Acknowledge(MarkedIds{ids.front(), bits.data(), bits.size()}, ids.back());
}

//! The datagram bytes whose whole, with its headers, is the total
size_t Datagram(int64_t total) {
    // The total must be at least the overhead, or the cast would wrap a negative number to a huge
    // size.
    return static_cast<size_t>(total - SendWindow::DATAGRAM_OVERHEAD_BYTES);
}

//! Sends datagrams of the bytes while they fit; the ids they took
std::vector<uint32_t> Fill(SendWindow& window, uint32_t& nextid, size_t bytes, int64_t now) {
    std::vector<uint32_t> sent;
    // The loop ends only because OnSent uses up room. nextid belongs to the caller, so a second
    // Fill goes on with fresh ids.
    while (window.HasRoom(bytes)) {
        window.OnSent(nextid, bytes, now);
        sent.push_back(nextid++);
    }
    return sent;
}

} // namespace

// Catch2 runs the body again from the top for each section, so every section starts with an unused
// window and with ids from FIRST_ID.
TEST_CASE("SendWindow lets go what acknowledgements free and no more", "[networking]") {
    SendWindow window;
    uint32_t nextid = FIRST_ID;
    const size_t bytes = Datagram(1024);

    SECTION("A new window takes its initial bytes") {
        const auto sent = Fill(window, nextid, bytes, 0);
        CHECK(static_cast<int64_t>(sent.size()) == SendWindow::INITIAL_WINDOW / 1024);
        CHECK(window.GetBytesInFlight() == SendWindow::INITIAL_WINDOW);
        CHECK(window.GetRoom() == 0);
    }

    SECTION("Acknowledged bytes free their room and grow the window, once") {
        const auto sent = Fill(window, nextid, bytes, 0);
        Acknowledge(window, {sent[0], sent[1]});
        // The repeat must change nothing. Two datagrams of 1024 leave the flight and also grow the
        // window by 2048, which together make the room of 4096.
        Acknowledge(window, {sent[0], sent[1]});
        CHECK(window.GetWindow() == SendWindow::INITIAL_WINDOW + 2048);
        CHECK(window.GetRoom() == 4096);
    }

    SECTION("A loss the peer shows by acknowledging later packets frees no room") {
        const auto sent = Fill(window, nextid, bytes, 0);
        const uint32_t newest = sent.back();
        Acknowledge(window, {newest});
        window.CheckLost(10, WAIT_MS);
        // Everything more than four below the acknowledged packet is lost; the four stay
        CHECK(window.GetBytesInFlight() == int64_t{4} * 1024);
        // If n datagrams filled the window, the acknowledgement makes it n + 1 and the loss takes
        // n - 5 away, leaving 6 datagrams or 6144 bytes. The four in flight hold 4096 of them, so
        // the room is 2048, just what the one acknowledgement earned.
        const auto lost = static_cast<int64_t>(sent.size() - 5) * 1024;
        CHECK(window.GetWindow() == SendWindow::INITIAL_WINDOW + 1024 - lost);
        CHECK(window.GetRoom() == 2048);
    }

    SECTION("After losses the window rises to its least once a resend wait") {
        Fill(window, nextid, bytes, 0);
        // At 1001 every datagram is older than the wait and lost. Their loss would leave the
        // window below its least, so it is raised to MIN_WINDOW, and the next such rise is counted
        // from this time.
        window.CheckLost(WAIT_MS + 1, WAIT_MS);
        CHECK(window.GetBytesInFlight() == 0);
        CHECK(window.GetWindow() == SendWindow::MIN_WINDOW);

        const auto sent = Fill(window, nextid, Datagram(128), WAIT_MS + 1);
        REQUIRE(static_cast<int64_t>(sent.size()) == SendWindow::MIN_WINDOW / 128);
        Acknowledge(window, {sent.back()});
        window.CheckLost(WAIT_MS + 500, WAIT_MS);
        // The same sum as with 1024 bytes: the window is down to 6 * 128 = 768, of which four
        // datagrams hold 512.
        const int64_t lost = static_cast<int64_t>(sent.size() - 5) * 128;
        CHECK(window.GetWindow() == SendWindow::MIN_WINDOW + 128 - lost);
        CHECK(window.GetRoom() == window.GetWindow() - int64_t{4} * 128);
        // Only 999 ms have gone by since the rise at 1001, so the low window has to stay.
        window.CheckLost(2 * WAIT_MS, WAIT_MS);
        CHECK(window.GetWindow() == SendWindow::MIN_WINDOW + 128 - lost);

        // Now a full wait has passed and the window rises again. The four datagrams sent at 1001
        // are exactly one wait old, which is not yet overdue, so they still take up room.
        window.CheckLost(2 * WAIT_MS + 1, WAIT_MS);
        CHECK(window.GetWindow() == SendWindow::MIN_WINDOW);
        CHECK(window.GetRoom() == SendWindow::MIN_WINDOW - int64_t{4} * 128);
    }

    SECTION("A late acknowledgement of a datagram taken for lost gives its bytes back") {
        const auto sent = Fill(window, nextid, bytes, 0);
        window.CheckLost(WAIT_MS + 1, WAIT_MS);
        // The datagram had already left the flight, so the acknowledgement shows in the window
        // alone, 1024 above its least.
        Acknowledge(window, {sent[3]});
        CHECK(window.GetWindow() == SendWindow::MIN_WINDOW + 1024);
    }

    SECTION("A datagram larger than the window goes alone") {
        // Too large even after the first acknowledgement, which brings the window to
        // INITIAL_WINDOW + 1024. It may go then only because nothing else is in flight; otherwise
        // it could never be sent.
        const size_t large = Datagram(SendWindow::INITIAL_WINDOW + 2048);
        window.OnSent(nextid++, bytes, 0);
        CHECK_FALSE(window.HasRoom(large));
        Acknowledge(window, {FIRST_ID});
        CHECK(window.HasRoom(large));
        window.OnSent(nextid++, large, 0);
        CHECK_FALSE(window.HasRoom(0));
        // The loss is 1024 bytes more than the whole window, which must end at its least and not
        // below zero.
        window.CheckLost(WAIT_MS + 1, WAIT_MS);
        CHECK(window.GetWindow() == SendWindow::MIN_WINDOW);
    }

    SECTION("A peer that acknowledges everything has the window grow to its largest") {
        // Each round acknowledges all that was just sent, so the window can grow by about its own
        // size. Rounds after it has reached MAX_WINDOW check that it stays there.
        for (int64_t now = 0; now < int64_t{200} * 10; now += 10) {
            Acknowledge(window, Fill(window, nextid, Datagram(65536), now));
            window.CheckLost(now, WAIT_MS);
        }
        CHECK(window.GetWindow() == SendWindow::MAX_WINDOW);
    }
}

namespace {

//! Datagrams the simulated sender has to send each step, at the most
constexpr size_t SENDS_PER_STEP = 64;

//! How a simulated peer picks what it acknowledges each step from the ids sent so far
using AckChoice = std::function<std::vector<uint32_t>(const std::vector<uint32_t>& sent,
                                                      std::mt19937& random, int64_t now)>;

struct Peer {
    std::string Name;
    // Needs at least one id in sent, since several choices take sent.back() or a random element.
    // The result may be unsorted and hold duplicates.
    AckChoice Choose;
};

std::vector<Peer> Peers() {
    // The lambdas that use pick capture it by value, because they outlive this function.
    const auto pick = [](const std::vector<uint32_t>& sent, std::mt19937& random) {
        return sent[std::uniform_int_distribution<size_t>(0, sent.size() - 1)(random)];
    };
    return {
        {"nothing", [](const auto&, auto&, int64_t) { return std::vector<uint32_t>{}; }},
        {"everything",
         [](const auto& sent, auto&, int64_t) {
             // A step sends at most SENDS_PER_STEP datagrams, so the newest 64 include all that
             // went out since the last choice. With 100 sent, from is 36.
             const size_t from = sent.size() > SENDS_PER_STEP ? sent.size() - SENDS_PER_STEP : 0;
             return std::vector<uint32_t>(sent.begin() + static_cast<std::ptrdiff_t>(from),
                                          sent.end());
         }},
        {"only the newest",
         [](const auto& sent, auto&, int64_t) { return std::vector<uint32_t>{sent.back()}; }},
        {"the newest once a second",
         [](const auto& sent, auto&, int64_t now) {
             // Steps last 1 to 200 ms, so this is only roughly once a second: going from 990 to
             // 1190 misses the slot, while 1005 and 1025 both hit it.
             return now % 1000 < 100 ? std::vector<uint32_t>{sent.back()} : std::vector<uint32_t>{};
         }},
        {"every fifth",
         [](const auto& sent, auto&, int64_t) {
             // Names the old multiples of five again at each step, so most of a long
             // acknowledgement is repeats that must earn no room.
             std::vector<uint32_t> ids;
             for (const uint32_t id : sent) {
                 if (id % 5 == 0)
                     ids.push_back(id);
             }
             return ids;
         }},
        {"one old id", [pick](const auto& sent, auto& random,
                              int64_t) { return std::vector<uint32_t>{pick(sent, random)}; }},
        {"a random few",
         [pick](const auto& sent, auto& random, int64_t) {
             const int count = std::uniform_int_distribution<int>(0, 6)(random);
             std::vector<uint32_t> ids;
             ids.reserve(static_cast<size_t>(count));
             for (int i = 0; i < count; ++i)
                 ids.push_back(pick(sent, random));
             return ids;
         }},
    };
}

} // namespace

// Whatever the peer acknowledges, over any stretch of steps the bytes sent stay within the room
// at the stretch's start, twice the bytes newly acknowledged in it, and the larger of the least
// window and the largest datagram for each resend wait begun in it
TEST_CASE("SendWindow sends within the bound whatever the peer acknowledges", "[networking]") {
    // At 64 datagrams a step, 700 steps can send 44800. The peer that acknowledges everything must
    // see more than 44160 of them, which spares ten steps' worth.
    constexpr int STEPS = 700;
    constexpr size_t LARGE = 4000;
    // A datagram of LARGE bytes may go alone through a smaller window, so one wait can let go that
    // much even where MIN_WINDOW is less.
    constexpr int64_t ALLOWANCE =
        std::max<int64_t>(SendWindow::MIN_WINDOW, LARGE + SendWindow::DATAGRAM_OVERHEAD_BYTES);

    for (const Peer& peer : Peers()) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            INFO("peer acknowledging " << peer.Name << ", seed " << seed);
            // The seed is in the INFO text, so a failing run can be repeated.
            std::mt19937 random(seed);
            std::uniform_int_distribution<int64_t> step(1, 200);
            std::uniform_int_distribution<int64_t> waits(WAIT_MS, 3 * WAIT_MS);
            std::uniform_int_distribution<size_t> sizes(20, 1400);
            std::bernoulli_distribution large(0.02);

            SendWindow window;
            uint32_t nextid = FIRST_ID;
            std::vector<uint32_t> sent;
            std::vector<int64_t> bytesof;
            std::vector<bool> acked;
            // Per step: its time, the room before it, and prefix sums of bytes sent and newly
            // acknowledged
            std::vector<int64_t> times{0};
            // rooms has no leading entry, unlike the other three: step i has rooms[i] and times[i
            // + 1], and its bytes are sentsum[i + 1] - sentsum[i].
            std::vector<int64_t> rooms;
            std::vector<int64_t> sentsum{0};
            std::vector<int64_t> ackedsum{0};
            int64_t now = 0;
            const int64_t wait = waits(random);

            for (int i = 0; i < STEPS; ++i) {
                now += step(random);
                times.push_back(now);
                // Read before the acknowledgement and CheckLost, so that whatever this step frees
                // is counted by the other terms of the bound and not twice.
                rooms.push_back(window.GetRoom());

                int64_t newlyacked = 0;
                if (!sent.empty()) {
                    std::vector<uint32_t> ids = peer.Choose(sent, random, now);
                    std::sort(ids.begin(), ids.end());
                    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                    for (const uint32_t id : ids) {
                        // Only the first acknowledgement of a datagram counts, even if it comes
                        // after the window took the datagram for lost.
                        if (!acked[id - FIRST_ID]) {
                            acked[id - FIRST_ID] = true;
                            newlyacked += bytesof[id - FIRST_ID];
                        }
                    }
                    Acknowledge(window, ids);
                }
                window.CheckLost(now, wait);

                int64_t sentnow = 0;
                for (size_t sends = 0; sends < SENDS_PER_STEP; ++sends) {
                    const size_t bytes = large(random) ? LARGE : sizes(random);
                    if (!window.HasRoom(bytes))
                        break;
                    window.OnSent(nextid, bytes, now);
                    sent.push_back(nextid++);
                    bytesof.push_back(static_cast<int64_t>(bytes) +
                                      SendWindow::DATAGRAM_OVERHEAD_BYTES);
                    acked.push_back(false);
                    sentnow += bytesof.back();
                }
                sentsum.push_back(sentsum.back() + sentnow);
                ackedsum.push_back(ackedsum.back() + newlyacked);
            }

            bool within = true;
            for (int first = 0; first < STEPS && within; ++first) {
                for (int last = first; last < STEPS; ++last) {
                    const int64_t bytes = sentsum[last + 1] - sentsum[first];
                    // The stretch's first step always begins one wait. With a wait of 1000, steps
                    // 2500 ms apart give 1 + 2 = 3.
                    const int64_t waitsbegun = 1 + (times[last + 1] - times[first + 1]) / wait;
                    // Acknowledged bytes count twice because they leave the flight and grow the
                    // window as well: 1024 acknowledged can make 2048 of room.
                    const int64_t bound = rooms[first] +
                                          2 * (ackedsum[last + 1] - ackedsum[first]) +
                                          ALLOWANCE * waitsbegun;
                    if (bytes > bound) {
                        FAIL_CHECK("steps " << first << " to " << last << " sent " << bytes
                                            << " bytes over a bound of " << bound);
                        // Ends the outer loop too, so a run reports its first breach only, while
                        // other seeds and peers still run.
                        within = false;
                        break;
                    }
                }
            }
            // A peer that acknowledges everything has the sender send all it has
            if (peer.Name == "everything")
                CHECK(sent.size() > (STEPS - 10) * SENDS_PER_STEP);
        }
    }
}
