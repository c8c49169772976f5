// A received datagram through the decoder, with the message readers as its callbacks, as a
// connection reads it. A message that reads must write back to bytes that read to the same bytes.
// The decoder logs malformed datagrams; scripts/fuzz.sh keeps the campaign quiet.
#include "Common/Exceptions.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"
#include "Networking/WireData.h"

#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <string>

using namespace Korvanesh;

namespace {

// Takes the whole packet, however much of it has been read, and passes the length so that a zero
// byte does not cut the copy short.
std::string Bytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

// The number does not come from the packet: the caller hands it over, and both reads get the same
// one. A packet that does not read leaves through InvalidArgument, which the message callback
// catches.
void RequestRoundTrip(sf::Packet& packet, uint32_t number) {
    const auto request = NetworkRequest::LoadFromPacket(packet, number);
    Fuzz::Expect(request && request->GetMessageNumber() == number, "a request keeps its number");

    sf::Packet written;
    // The reader wants the type ahead of the body and _SerializeCustom writes the body alone, so
    // the type goes in by hand.
    written << static_cast<uint16_t>(request->GetType());
    request->_SerializeCustom(written);
    const auto back = NetworkRequest::LoadFromPacket(written, number);
    // Bytes left over would mean that the writer puts out more than the reader takes, which
    // comparing the bodies could miss.
    Fuzz::Expect(written.endOfPacket(), "a written request is read whole");
    sf::Packet again;
    back->_SerializeCustom(again);
    sf::Packet body;
    request->_SerializeCustom(body);
    Fuzz::Expect(Bytes(again) == Bytes(body), "a written request reads back the same");
}

void ResponseRoundTrip(sf::Packet& packet) {
    const auto response = NetworkResponse::LoadFromPacket(packet);
    Fuzz::Expect(response != nullptr, "a response is read");

    sf::Packet written;
    // Unlike a request, a response carries the number it answers in its own bytes, between type
    // and body.
    written << static_cast<uint16_t>(response->GetType()) << response->GetInResponseTo();
    response->_SerializeCustom(written);
    const auto back = NetworkResponse::LoadFromPacket(written);
    Fuzz::Expect(written.endOfPacket(), "a written response is read whole");
    sf::Packet again;
    back->_SerializeCustom(again);
    sf::Packet body;
    response->_SerializeCustom(body);
    Fuzz::Expect(Bytes(again) == Bytes(body), "a written response reads back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sf::Packet packet;
    packet.append(data, size);

    WireData::DecodeIncomingData(
        packet,
        [](NetworkAckField& field) {
            uint32_t previous = 0;
            bool first = true;
            field.InvokeForEachAck([&](uint32_t id) {
                // The last condition lets ids wrap past the largest uint32_t: with FirstId
                // 4294967290, an id of 3 after 4294967295 is not above the previous one, but it is
                // below FirstId and passes.
                Fuzz::Expect(first || id > previous || id < field.FirstId,
                             "acknowledgements ascend");
                previous = id;
                first = false;
            });
            sf::Packet written;
            field.AddDataToPacket(written);
            return WireData::DECODE_CALLBACK_RESULT::Continue;
        },
        [](uint32_t) {}, [](uint32_t) { return WireData::DECODE_CALLBACK_RESULT::Continue; },
        [](uint8_t kind, uint32_t number, sf::Packet& message) {
            try {
                if (kind == MESSAGE_KIND_REQUEST) {
                    RequestRoundTrip(message, number);
                } else if (kind == MESSAGE_KIND_RESPONSE) {
                    ResponseRoundTrip(message);
                } else {
                    // No reader has taken the body of such a message, so where the next record
                    // starts is unknown and decoding cannot go on.
                    return WireData::DECODE_CALLBACK_RESULT::Abort;
                }
            } catch (const InvalidArgument&) {
                // Dropped, as a connection drops it; the next record is read from where the
                // reader stopped
            }
            return WireData::DECODE_CALLBACK_RESULT::Continue;
        });
    return 0;
}
