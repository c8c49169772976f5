// Entity messages from a peer as the worlds take them: a client's world builds, updates and
// destroys entities and changes its local control from the server's messages; a server's world
// applies local-control updates from the client that controls an entity. The input is a list of
// response messages (type number and body), each behind a one-byte length. Every entity the
// client world keeps must have a non-zero id and appear once.
#include "Common/Exceptions.h"
#include "Entities/GameWorld.h"
#include "Generated/StandardWorld.h"
#include "Handlers/IDFactory.h"
#include "Networking/Connection.h"
#include "Networking/MessageHandlers.h"
#include "Networking/ResponseMessages.h"

#include "FuzzSupport.h"
#include "ResponseStream.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>

using namespace Korvanesh;

namespace {

class MessageWorld final : public StandardWorld {
public:
    MessageWorld(bool authoritative, const std::shared_ptr<Connection>& controller)
        : StandardWorld(nullptr, 1) {
        Fuzz::Expect(Init(WorldNetworkSettings{authoritative, true, true}, nullptr),
                     "the world starts");
        // The controlling connection is given as SetLocalControl would, without telling it
        if (controller) {
            for (ObjectID id = 1; id <= 4; ++id)
                ActiveLocalControl[id] = controller;
        }
    }
    ~MessageWorld() { Release(); }

    //! An entity of the given id with a Position, as a server's world has it
    void AddPositioned(ObjectID id) {
        Entities.push_back(id);
        Create_Position(id, Float3(0.f), Float4::IdentityQuaternion());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IDFactory ids;
    static const auto server = std::make_shared<Connection>(sf::IpAddress::LocalHost, 1);

    MessageWorld client(false, nullptr);
    MessageWorld authority(true, server);
    for (ObjectID id = 1; id <= 4; ++id)
        authority.AddPositioned(id);

    Fuzz::ForEachResponse(data, size, [&](const std::shared_ptr<NetworkResponse>& message) {
        VisitResponse(*message, MessageHandlers{[&](ResponseEntityCreation& creation) {
                                                    client.HandleEntityPacket(creation);
                                                },
                                                [&](ResponseEntityUpdate& update) {
                                                    const sf::Packet records = update.UpdateData;
                                                    client.HandleEntityPacket(update, *server);
                                                    update.UpdateData = records;
                                                    try {
                                                        authority.HandleEntityPacket(update,
                                                                                     *server);
                                                    } catch (const std::exception&) {
                                                        // A server's world lets the connection log
                                                        // an update it cannot decode
                                                    }
                                                },
                                                [&](ResponseEntityDestruction& destruction) {
                                                    client.HandleEntityPacket(destruction);
                                                },
                                                [&](ResponseEntityLocalControlStatus& status) {
                                                    client.HandleEntityPacket(status);
                                                },
                                                [](const NetworkResponse&) {}});
    });

    auto entities = client.GetEntities();
    Fuzz::Expect(std::find(entities.begin(), entities.end(), NULL_OBJECT) == entities.end(),
                 "no entity has the id 0");
    std::sort(entities.begin(), entities.end());
    Fuzz::Expect(std::adjacent_find(entities.begin(), entities.end()) == entities.end(),
                 "every entity is in the world once");

    client.Tick(1);
    authority.Tick(1);
    return 0;
}
