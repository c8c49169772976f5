// The packet forms of named values: a typed value, a named list of values, a collection of
// lists, and a packet carried inside a packet. The first byte picks the reader; the rest is the
// packet. What is read is shown as text the way logs show it, written back, and the written form
// must read back to the same bytes.
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Common/SFMLPackets.h"

#include "FuzzSupport.h"
#include "PacketRoundTrip.h"

#include <SFML/Network/Packet.hpp>
#include <utf8.h>

#include <optional>
#include <sstream>

using namespace Korvanesh;

namespace {

//! Every conversion of the value; a conversion's check guards the conversion, as in the engine
void UseValue(const VariableBlock& value) {
    std::ostringstream shown;
    shown << value;
    value.ConvertToValue<char>();
    value.ConvertToValue<int>();
    value.ConvertToValue<float>();
    value.ConvertToValue<double>();
    value.ConvertToValue<bool>();
    value.ConvertToValue<std::string>();
    try {
        if (value.IsValid())
            value.ConvertToWstring();
    } catch (const utf8::invalid_utf8&) {
        // A string from outside need not be UTF-8
    }
}

void UseList(const NamedVariableList& list) {
    for (size_t i = 0; i < list.GetVariableCount(); ++i)
        UseValue(*list.GetValueDirect(i));
    try {
        list.ToText();
        list.ToText(1, true);
    } catch (const InvalidType&) {
        // An empty holder has no text form
    }
}

//! Reads the packet as a Value, writes what was read and reads the written form again
template <class Value, class Use>
void RoundTrip(sf::Packet& packet, Use&& use) {
    std::optional<Value> value;
    try {
        value.emplace(packet);
    } catch (const InvalidArgument&) {
        return;
    }
    use(*value);

    sf::Packet written;
    value->AddDataToPacket(written);
    Fuzz::ExpectWrittenFormRereads(written, [](sf::Packet& form, sf::Packet& again) {
        Value back(form);
        back.AddDataToPacket(again);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;

    sf::Packet packet;
    packet.append(data + 1, size - 1);

    switch (data[0] % 4) {
    case 0:
        RoundTrip<VariableBlock>(packet, UseValue);
        break;
    case 1:
        RoundTrip<NamedVariableList>(packet, UseList);
        break;
    case 2:
        RoundTrip<NamedVars>(packet, [](const NamedVars& vars) {
            try {
                vars.Serialize();
            } catch (const InvalidType&) {
                // A value of no text form
            } catch (const InvalidArgument&) {
                // A name that could not be written back as it reads
            }
            for (size_t i = 0; vars.IsIndexValid(i); ++i)
                UseList(*vars.GetValueDirectRaw(i));
        });
        break;
    case 3: {
        sf::Packet inner;
        try {
            packet >> inner;
        } catch (const InvalidArgument&) {
            break;
        }
        sf::Packet written;
        written << inner;
        sf::Packet back;
        written >> back;
        Fuzz::Expect(Fuzz::PacketBytes(back) == Fuzz::PacketBytes(inner),
                     "a packet inside a packet reads back the same");
        break;
    }
    }
    return 0;
}
