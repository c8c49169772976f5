#pragma once
// Data types of a game's own in packets: the game registers a factory per type number and form,
// and the registry writes such data behind a short head and reads it back through the factory
#include "Common/Services.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

//! The base of a game's request data objects
class BaseGameSpecificRequestPacket {
public:
    explicit BaseGameSpecificRequestPacket(int32_t typenumber) : TypeIDNumber(typenumber) {}
    virtual ~BaseGameSpecificRequestPacket() = default;

    const int32_t TypeIDNumber;
};

//! The base of a game's response data objects
class BaseGameSpecificResponsePacket {
public:
    explicit BaseGameSpecificResponsePacket(int32_t typenumber) : TypeIDNumber(typenumber) {}
    virtual ~BaseGameSpecificResponsePacket() = default;

    const int32_t TypeIDNumber;
};

//! One game data object on its way between game code and the registry; owns the object
class GameSpecificPacketData {
public:
    //! \exception InvalidArgument for a null object
    explicit GameSpecificPacketData(std::unique_ptr<BaseGameSpecificRequestPacket> request);
    //! \exception InvalidArgument for a null object
    explicit GameSpecificPacketData(std::unique_ptr<BaseGameSpecificResponsePacket> response);

    const bool IsRequest;
    //! Set for the request form, else null
    const std::unique_ptr<BaseGameSpecificRequestPacket> RequestBaseData;
    //! Set for the response form, else null
    const std::unique_ptr<BaseGameSpecificResponsePacket> ResponseBaseData;
    //! The held object's type number
    const int32_t TypeIDNumber;
};

//! Writes and reads the body of one (type number, form) pair
class BaseGameSpecificPacketFactory {
public:
    BaseGameSpecificPacketFactory(int32_t typenumber, bool isrequesttype)
        : TypeIDNumber(typenumber), IsRequestType(isrequesttype) {}
    virtual ~BaseGameSpecificPacketFactory() = default;

    //! Writes the data's body; false when it cannot
    virtual bool SerializeToPacket(GameSpecificPacketData* data, sf::Packet& packet) = 0;
    //! Reads one body; may throw InvalidArgument for a body that cannot be read
    virtual std::shared_ptr<GameSpecificPacketData> UnserializeFromPacket(sf::Packet& packet) = 0;

    const int32_t TypeIDNumber;
    //! Handles the request form (true) or the response form (false) of the type
    const bool IsRequestType;
};

//! The process's registry of game data factories. The network handler makes it and destroys it
//! with itself. Callable from any thread; the factories run without the registry's lock.
//!
//! Wire form of one object: the type number (int32), the request flag (one byte, 1 for the
//! request form) and the body as the factory writes it.
class GameSpecificPacketHandler {
public:
    //! Becomes the process's registry, until it goes (when it still is then)
    GameSpecificPacketHandler();

    GameSpecificPacketHandler(const GameSpecificPacketHandler&) = delete;
    GameSpecificPacketHandler& operator=(const GameSpecificPacketHandler&) = delete;

    //! The newest registry that still exists, null when none does
    [[nodiscard]] static GameSpecificPacketHandler* Get();

    //! Adds the factory; while an earlier one for the same pair is registered, that one is used
    //! \exception InvalidArgument for a null factory
    void RegisterNewTypeFactory(std::shared_ptr<BaseGameSpecificPacketFactory> factory);

    //! Writes the data with its head
    //! \exception InvalidArgument for null data and when no factory is registered for the
    //! data's type and form (then nothing is written), or when the factory refuses the data
    //! (then the head stays in the packet)
    void PassGameSpecificDataToPacket(GameSpecificPacketData* data, sf::Packet& packet);

    //! Reads one object from a response packet (responsepacket true) or a request packet
    //! \returns null, with a warning, for a head of the other form or of a type that has no
    //! factory; the body then stays unread
    //! \exception InvalidAccess when the head cannot be read
    std::shared_ptr<GameSpecificPacketData> ReadGameSpecificPacketFromPacket(bool responsepacket,
                                                                             sf::Packet& packet);

private:
    //! The first registered factory for the pair, null when none is
    std::shared_ptr<BaseGameSpecificPacketFactory> _FindFactoryForType(int32_t typenumber,
                                                                       bool isrequest) const;

    mutable std::mutex TypeHandlersMutex;
    //! In registration order
    std::vector<std::shared_ptr<BaseGameSpecificPacketFactory>> TypeHandlers;

    ServiceRegistration<GameSpecificPacketHandler> Registration{this};
};

} // namespace Korvanesh
