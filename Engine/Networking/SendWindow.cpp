#include "Networking/SendWindow.h"

#include <algorithm>

namespace Korvanesh {

bool SendWindow::HasRoom(size_t bytes) const {
    const int64_t total = static_cast<int64_t>(bytes) + DATAGRAM_OVERHEAD_BYTES;
    if (InFlightBytes + total <= Window)
        return true;
    return total > MIN_WINDOW && InFlightBytes == 0 && Window >= MIN_WINDOW;
}

void SendWindow::OnSent(uint32_t packetid, size_t bytes, int64_t now) {
    const auto total = static_cast<uint32_t>(static_cast<int64_t>(bytes) + DATAGRAM_OVERHEAD_BYTES);
    InFlight.push_back(Flight{packetid, total, now});
    InFlightBytes += total;
}

void SendWindow::Acknowledge(const MarkedIds& ids, uint32_t newest) {
    HighestAcked = std::max(HighestAcked, newest);
    const auto idof = [](const Flight& flight) { return flight.PacketId; };
    ForEachMarkedEntry(
        InFlight, ids, idof,
        [this](size_t index) {
            Flight& flight = InFlight[index];
            if (flight.Acknowledged)
                return;
            flight.Acknowledged = true;
            InFlightBytes -= flight.Bytes;
            _Grow(flight.Bytes);
        },
        AckSearches);
    while (!InFlight.empty() && InFlight.front().Acknowledged)
        InFlight.pop_front();

    // Taken for lost too soon: the window had shrunk by its bytes and grows by them again
    ForEachMarkedEntry(
        Lost, ids, idof,
        [this](size_t index) {
            Flight& flight = Lost[index];
            if (!flight.Acknowledged) {
                flight.Acknowledged = true;
                _Grow(flight.Bytes);
            }
        },
        AckSearches);
}

void SendWindow::_Grow(uint32_t bytes) {
    Window = std::min(Window + bytes, MAX_WINDOW);
}

void SendWindow::CheckLost(int64_t now, int64_t wait) {
    _Lose(now, wait);
    _RaiseToFloor(now, wait);
}

void SendWindow::_Lose(int64_t now, int64_t wait) {
    // Ascending by id and by time: what counts as lost lies at the front
    while (!InFlight.empty()) {
        const Flight flight = InFlight.front();
        const bool overtaken = HighestAcked > flight.PacketId + LOST_BEHIND_ACKED;
        if (!flight.Acknowledged && !overtaken && now - flight.Time <= wait)
            return;
        InFlight.pop_front();
        if (flight.Acknowledged)
            continue;
        // The loss frees no room: what it takes from what is in flight, it takes from the window
        InFlightBytes -= flight.Bytes;
        Window -= flight.Bytes;
        if (Lost.size() >= KEPT_LOST)
            Lost.pop_front();
        Lost.push_back(flight);
    }
}

void SendWindow::_RaiseToFloor(int64_t now, int64_t wait) {
    if (Window >= MIN_WINDOW || (FloorTime != NEVER && now - FloorTime < wait))
        return;
    Window = MIN_WINDOW;
    FloorTime = now;
}

} // namespace Korvanesh
