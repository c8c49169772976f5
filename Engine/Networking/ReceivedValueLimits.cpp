/*
 * Tests a received value's name length, the number held and its packet size, in that order, and
 * stops at the first bound passed, so a refusal writes one log line.
 */
#include "Networking/ReceivedValueLimits.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/OutsideText.h"

#include <SFML/Network/Packet.hpp>

namespace Korvanesh {

ReceivedValueLimits::ReceivedValueLimits(const std::string& subject) : Subject(subject) {}

bool ReceivedValueLimits::Admits(const NamedVariableList& value, bool isnew, size_t held,
                                 LErrorReporter& log) const {
    if (value.GetName().size() > MAX_NAME_BYTES) {
        _Refuse(log, value, "its name is longer than " + std::to_string(MAX_NAME_BYTES) + " bytes");
        return false;
    }
    // A replacement skips this bound: with 1024 values held, a new name is refused while a known
    // one may still change.
    if (isnew && held >= MAX_VALUES) {
        _Refuse(log, value, std::to_string(MAX_VALUES) + " values are kept already");
        return false;
    }

    // The value is packed in full just to measure it; exactly 4096 bytes still pass.
    sf::Packet packet;
    value.AddDataToPacket(packet);
    if (packet.getDataSize() > MAX_VALUE_BYTES) {
        _Refuse(log, value, "it takes more than " + std::to_string(MAX_VALUE_BYTES) + " bytes");
        return false;
    }
    return true;
}

void ReceivedValueLimits::_Refuse(LErrorReporter& log, const NamedVariableList& value,
                                  const std::string& reason) const {
    log.Warning(Subject + ": refusing the server's value " + OutsideTextForLog(value.GetName()) +
                ", as " + reason);
}

} // namespace Korvanesh
