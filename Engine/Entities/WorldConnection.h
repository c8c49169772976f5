#pragma once
// What a world's replication needs of the network: plain records of the world messages, and the
// narrow views of a connection and of a receiving player. The networking layer carries the
// records in its messages and implements the views for its connections and players.
#include "Common/DeliveryRecord.h"
#include "Common/ObjectID.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace Korvanesh {

// The networking layer's message and guarantee, which a world only passes on
class NetworkResponse;
enum class RECEIVE_GUARANTEE : uint8_t;

//! Tells a client to make the world that it receives from now on
struct StartWorldReceiveData {
    int32_t WorldId = 0;
    int32_t WorldType = 0;
    std::string ExtraOptions;
};

//! Builds an entity on a receiver from the records of CaptureEntityStaticState
struct EntityCreationData {
    int32_t WorldId = 0;
    int32_t EntityId = 0;
    uint32_t ComponentCount = 0;
    sf::Packet InitialComponentData;
};

//! The states of an entity's components at a tick. ReferenceTick is -1 when the update refers
//! to no earlier tick.
struct EntityUpdateData {
    int32_t WorldId = 0;
    int32_t TickNumber = 0;
    int32_t ReferenceTick = 0;
    int32_t EntityId = 0;
    sf::Packet UpdateData;
};

struct EntityDestructionData {
    int32_t WorldId = 0;
    int32_t EntityId = 0;
};

//! The receiver starts or stops controlling the entity
struct EntityLocalControlStatusData {
    int32_t WorldId = 0;
    int32_t EntityId = 0;
    bool Enabled = false;
};

struct WorldFrozenData {
    int32_t WorldId = 0;
    bool Frozen = false;
    int32_t TickNumber = 0;
};

//! The world messages that must arrive
using WorldMessage = std::variant<StartWorldReceiveData, EntityCreationData, EntityDestructionData,
                                  EntityLocalControlStatusData, WorldFrozenData>;

//! A connection as a world sees it: a receiving player's connection on a server, the server's
//! connection on a client. Used on the main thread.
class WorldConnection {
public:
    virtual ~WorldConnection() = default;

    virtual bool IsOpen() const = 0;
    //! Sends the message so that it arrives: it is resent while lost. Nothing on a closed
    //! connection.
    virtual void SendWorldMessage(WorldMessage message) = 0;
    //! Sends the update once, without resends
    //! \returns the record that tells whether the update arrived; empty when the connection is
    //! closed
    virtual std::shared_ptr<DeliveryRecord> SendEntityUpdate(EntityUpdateData update) = 0;
    //! Sends any response with the guarantee, tracked; the record is not kept. Nothing on a
    //! closed connection.
    virtual void SendResponse(const std::shared_ptr<NetworkResponse>& response,
                              RECEIVE_GUARANTEE guarantee) = 0;
};

//! A player that receives a world
class WorldReceiver {
public:
    virtual ~WorldReceiver() = default;

    virtual const std::string& GetNickname() = 0;
    //! True without a connection or once the connection closed
    virtual bool IsConnectionClosed() const = 0;
    virtual std::shared_ptr<WorldConnection> GetWorldConnection() const = 0;
};

} // namespace Korvanesh
