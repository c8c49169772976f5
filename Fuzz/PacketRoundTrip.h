#pragma once
// The round trip of a value's packet form, shared by the targets that read packets
#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <string>

namespace Korvanesh::Fuzz {

inline std::string PacketBytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

//! Checks a written form: `readBack(written, again)` reads it into a new value and writes that
//! value into `again`. The read must take the written form whole and write the same bytes.
template <class ReadBack>
void ExpectWrittenFormRereads(sf::Packet& written, ReadBack readBack) {
    sf::Packet again;
    readBack(written, again);
    Expect(written.endOfPacket(), "the written form is read whole");
    Expect(PacketBytes(again) == PacketBytes(written), "the written form reads back the same");
}

} // namespace Korvanesh::Fuzz
