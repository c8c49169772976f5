#pragma once
// The component records of entity messages from a peer, read by a world of the given class: the
// creation records of a received entity, then state records as an update and as a local-control
// update. The first byte gives the number of creation records announced (its low three bits) and
// whether the world is authoritative (bit 3); the second the length of the creation records; the
// rest are the state records. An entity made from the records must write creation records that
// build the same entity again.
#include "Common/Exceptions.h"
#include "Entities/GameWorld.h"
#include "Handlers/IDFactory.h"

#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvanesh::Fuzz {

inline std::string Bytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

//! A world whose record readers the target calls
template <class World>
class RecordWorld final : public World {
public:
    explicit RecordWorld(bool authoritative) : World(nullptr, 1) {
        Expect(this->Init(WorldNetworkSettings{authoritative, false, true}, nullptr),
               "the world starts");
    }
    ~RecordWorld() { this->Release(); }

    using World::_ApplyLocalControlUpdateMessage;
    using World::_CreateComponentsFromCreationMessage;
    using World::_CreateStatesFromUpdateMessage;
};

template <class World>
int ReadEntityRecords(const uint8_t* data, size_t size) {
    static IDFactory ids;
    if (size < 2)
        return 0;

    const int announced = data[0] & 7;
    const bool authoritative = (data[0] & 8) != 0;
    const size_t creationSize = std::min<size_t>(data[1], size - 2);

    RecordWorld<World> world(authoritative);
    const ObjectID id = world.CreateEntity();

    sf::Packet creation;
    creation.append(data + 2, creationSize);
    try {
        world._CreateComponentsFromCreationMessage(id, creation, announced, -1);
    } catch (const Exception&) {
        // Refused: the receiver destroys the entity
        world.DestroyEntity(id);
        return 0;
    }

    sf::Packet written;
    const uint32_t count = world.CaptureEntityStaticState(id, written);
    RecordWorld<World> again(authoritative);
    const ObjectID copy = again.CreateEntity();
    sf::Packet read = written;
    again._CreateComponentsFromCreationMessage(copy, read, static_cast<int>(count), -1);
    sf::Packet rewritten;
    Expect(again.CaptureEntityStaticState(copy, rewritten) == count,
           "the written records make as many components");
    Expect(Bytes(rewritten) == Bytes(written), "the written records read back the same");

    const uint8_t* states = data + 2 + creationSize;
    const size_t statesSize = size - 2 - creationSize;
    for (int round = 0; round < 2; ++round) {
        sf::Packet records;
        records.append(states, statesSize);
        try {
            if (round == 0) {
                world._CreateStatesFromUpdateMessage(id, 10, records, 9, -1);
            } else {
                world._ApplyLocalControlUpdateMessage(id, 11, records, -1, -1);
            }
        } catch (const InvalidArgument&) {
            // Short state data: the states read before it stay
        }
    }

    world.Tick(12);
    world.DestroyEntity(id);
    return 0;
}

} // namespace Korvanesh::Fuzz
