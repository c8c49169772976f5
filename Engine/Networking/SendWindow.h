#pragma once
// How many bytes a connection may have on their way to its peer: what the peer acknowledges, and
// nothing else, lets more go
#include "Networking/MarkedIds.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>

namespace Korvanesh {

//! The bytes of a connection's datagrams that carry messages and are neither acknowledged nor
//! counted lost stay within the window. Each datagram counts with its IPv4 and UDP headers.
//!
//! The window grows by the bytes that acknowledgements newly name, up to MAX_WINDOW. A datagram
//! counts as lost when the peer acknowledged one more than LOST_BEHIND_ACKED above it, or when it
//! waited the resend wait; its bytes leave what is in flight and the window alike, so that a loss
//! frees no room, and may take the window below 0. Only once a resend wait may the window rise
//! again to MIN_WINDOW after losses took it below. A datagram larger than MIN_WINDOW goes alone,
//! once the window is at least MIN_WINDOW and nothing is in flight. So whatever a peer
//! acknowledges, over any stretch of time the bytes sent are at most the room at its start, twice
//! the bytes newly acknowledged in it (the room they free and the window they add), and MIN_WINDOW,
//! or one datagram larger than it, for each resend wait begun in it.
class SendWindow {
public:
    //! The least the window rises to after losses, once a resend wait: two full datagrams
    static constexpr int64_t MIN_WINDOW = 3000;
    //! The window of a new connection
    static constexpr int64_t INITIAL_WINDOW = 65536;
    static constexpr int64_t MAX_WINDOW = int64_t{8} << 20;
    //! The peer acknowledged a packet this far above a datagram: it is lost
    static constexpr uint32_t LOST_BEHIND_ACKED = 4;
    //! An IPv4 and a UDP header, which each datagram costs besides its bytes
    static constexpr int64_t DATAGRAM_OVERHEAD_BYTES = 28;
    //! Lost datagrams remembered, the newest, so that a late acknowledgement of one still grows
    //! the window
    static constexpr size_t KEPT_LOST = 1024;

    //! Whether a datagram of the bytes may go now: it fits beside what is in flight, or, larger
    //! than MIN_WINDOW, goes alone once the window is at least that
    [[nodiscard]] bool HasRoom(size_t bytes) const;
    //! The datagram with the id and bytes went at now; ids rise with each datagram
    void OnSent(uint32_t packetid, size_t bytes, int64_t now);
    //! The peer acknowledged the marked ids, every one of which was sent, newest the highest
    void Acknowledge(const MarkedIds& ids, uint32_t newest);
    //! Counts as lost what the peer overtook or what waited longer than wait (milliseconds)
    void CheckLost(int64_t now, int64_t wait);

    [[nodiscard]] int64_t GetWindow() const { return Window; }
    [[nodiscard]] int64_t GetBytesInFlight() const { return InFlightBytes; }
    //! The room the window leaves, 0 when it is full
    [[nodiscard]] int64_t GetRoom() const { return std::max<int64_t>(Window - InFlightBytes, 0); }
    [[nodiscard]] uint64_t GetAckSearches() const { return AckSearches; }

private:
    struct Flight {
        uint32_t PacketId;
        uint32_t Bytes;
        int64_t Time;
        //! Acknowledged, or, among the lost, acknowledged late
        bool Acknowledged = false;
    };
    static constexpr int64_t NEVER = std::numeric_limits<int64_t>::min();

    //! The acknowledged datagram grows the window by its bytes
    void _Grow(uint32_t bytes);
    void _Lose(int64_t now, int64_t wait);
    //! Once a resend wait, a window that losses took below MIN_WINDOW rises to it
    void _RaiseToFloor(int64_t now, int64_t wait);

    //! Datagrams in flight, ascending by id and by time; acknowledged ones leave from the front
    std::deque<Flight> InFlight;
    //! The newest lost datagrams, ascending by id
    std::deque<Flight> Lost;
    int64_t Window = INITIAL_WINDOW;
    int64_t InFlightBytes = 0;
    uint32_t HighestAcked = 0;
    //! When the window last rose to MIN_WINDOW after losses
    int64_t FloorTime = NEVER;
    uint64_t AckSearches = 0;
};

} // namespace Korvanesh
