// The packet forms of events: an engine event (a type and its payload) and a generic event (a
// type text and its values). The first byte picks the reader; the rest is the packet. What is
// read is written back, and the written form must read back to the same bytes.
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Events/Event.h"

#include "FuzzSupport.h"
#include "PacketRoundTrip.h"

#include <SFML/Network/Packet.hpp>

#include <boost/intrusive_ptr.hpp>

using namespace Korvanesh;

namespace {

template <class EventT>
void RoundTrip(sf::Packet& packet) {
    boost::intrusive_ptr<EventT> event;
    try {
        // The reference of the creator is taken over
        event = boost::intrusive_ptr<EventT>(new EventT(packet), false);
    } catch (const InvalidArgument&) {
        return;
    }

    sf::Packet written;
    event->AddDataToPacket(written);
    Fuzz::ExpectWrittenFormRereads(written, [](sf::Packet& form, sf::Packet& again) {
        const boost::intrusive_ptr<EventT> back(new EventT(form), false);
        back->AddDataToPacket(again);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;

    sf::Packet packet;
    packet.append(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        RoundTrip<Event>(packet);
    } else {
        RoundTrip<GenericEvent>(packet);
    }
    return 0;
}
