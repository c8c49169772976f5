// Makes the seeds of the game-client target from what a real server sends: the game joins a
// server role of this process over a relay on 127.0.0.1, which passes the game's datagrams on and
// writes down the server's, with the clock's steps between them, in the target's form. The game
// runs as the target runs it, so that the target's game answers every datagram of a seed as
// here. Run by hand after a change to what a server sends:
//   GameClientSeeds Fuzz/Corpus/GameClient
// "world-sent-twice", the input of a fault mended, belongs among the reproducers.
#include "generated/cell_stage_world.h"
#include "microbe_stage/membrane_type.h"
#include "microbe_stage/player_data.h"

#include "GameClient.h"

#include "Networking/ConnectedPlayer.h"
#include "Networking/Connection.h"
#include "Networking/NetworkServerInterface.h"
#include "Networking/ResponseMessages.h"
#include "Networking/SentNetworkThing.h"
#include "Physics/PhysicsMaterialManager.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>

using namespace Korvanesh;

namespace {

//! A server whose players all join its one world
class WorldServer final : public NetworkServerInterface {
public:
    WorldServer() : NetworkServerInterface(4, "Seed server") { SetServerAllowPlayers(true); }

    std::shared_ptr<GameWorld> _GetWorldForJoinTarget(const std::string&) override { return World; }
    GameWorld* _GetWorldForEntityMessage(int32_t worldid) override {
        return World && World->GetID() == worldid ? World.get() : nullptr;
    }

    std::shared_ptr<GameWorld> World;
};

//! The game, a server owning a world of the type, and the relay between them, which records
//! what the server sends in the target's form
class Recording {
public:
    explicit Recording(int worldType)
        : Server(NETWORKED_TYPE::Server, &Role, nullptr, [this] { return Game.Now; }),
          Relay(CreateUdpSocket()) {
        Server.SetBindAddress(sf::IpAddress::LocalHost);
        // The seeds come out the same each time they are made
        Server.SetFirstPacketIds([](const auto&...) { return Connection::FIRST_PACKET_ID; });
        Fuzz::Expect(Server.Init(uint16_t{0}), "the server binds");
        Fuzz::Expect(Relay->Bind(0, sf::IpAddress::LocalHost), "the relay binds");
        Role.World = Game.Process.GetEngine().CreateWorld(
            nullptr, worldType, zovira::ZoviraCommon::createPhysicsMaterials(),
            WorldNetworkSettings{true, false, true});
        Fuzz::Expect(Role.World != nullptr, "the server's world is made");
    }

    ~Recording() {
        Game.Process.GetEngine().DestroyWorld(Role.World);
        Server.Release();
    }

    //! Passes datagrams both ways, the clock moving in 100 ms steps while none comes from the
    //! server, until done() holds
    void ExchangeUntil(const std::function<bool()>& done) {
        for (int round = 0; round < 2000; ++round) {
            bool passed = false;
            sf::Packet packet;
            while (Game.ReceiveFromGame(packet)) {
                Relay->Send(packet, sf::IpAddress::LocalHost, Server.GetOurPort());
                passed = true;
            }
            if (passed)
                AwaitDatagram(Server.GetSocketHandle());
            Server.UpdateAllConnections();

            ToGame();
            if (done())
                return;
        }
        Fuzz::Expect(false, "the exchange gets there");
    }

    //! The server's entities go out with its world's next tick
    void StepServerWorld() {
        GameWorld& world = *Role.World;
        world.Tick(world.GetTickNumber() + 1);
    }

    void Write(const std::string& file) const {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(Seed.data(), static_cast<std::streamsize>(Seed.size()));
        Fuzz::Expect(out.good(), "the seed is written");
        std::cout << file << ": " << Seed.size() << " bytes\n";
    }

    Fuzz::GameClientSession Game;
    WorldServer Role;
    NetworkHandler Server;

private:
    static void AwaitDatagram(int socket) {
        pollfd waiting{socket, POLLIN, 0};
        Fuzz::Expect(poll(&waiting, 1, 1000) == 1, "a datagram sent on 127.0.0.1 arrives");
    }

    //! Hands the game what the server sent; with nothing sent, moves the clock a step
    void ToGame() {
        pollfd waiting{Relay->GetNativeHandle(), POLLIN, 0};
        if (poll(&waiting, 1, 20) != 1) {
            ++Steps;
            Game.Now += 100;
            if (Steps == 255)
                Record(nullptr, 0);
            return;
        }

        sf::Packet packet;
        sf::IpAddress sender;
        uint16_t port = 0;
        while (Relay->Receive(packet, sender, port) == DATAGRAM_STATUS::Done) {
            const auto* bytes = static_cast<const uint8_t*>(packet.getData());
            Record(bytes, packet.getDataSize());
        }
    }

    //! Writes the datagram down and delivers it to the game after the steps passed so far
    void Record(const uint8_t* bytes, size_t length) {
        Fuzz::Expect(length <= 0xffff, "a datagram fits the seed's length field");
        Seed.push_back(static_cast<char>(length >> 8));
        Seed.push_back(static_cast<char>(length & 0xff));
        Seed.push_back(static_cast<char>(Steps));
        Seed.append(reinterpret_cast<const char*>(bytes), length);
        // The clock moved already; the game's delivery takes no more steps
        Game.Deliver(0, bytes, length);
        Steps = 0;
    }

    std::unique_ptr<DatagramSocket> Relay;
    int Steps = 0;
    std::string Seed;
};

//! The game joins a cell stage, gets a cell and another entity, is handed the cell, sees both
//! move and the other destroyed, then the server closes
void CellStage(const std::string& folder) {
    Recording recording(zovira::CellStageWorld::WORLD_TYPE);
    zovira::ZoviraGame& game = recording.Game.Process.GetGame();
    recording.ExchangeUntil([&] { return game.getCellStage() != nullptr; });

    auto& world = static_cast<zovira::CellStageWorld&>(*recording.Role.World);
    const auto addEntity = [&](bool cell) {
        const ObjectID id = world.CreateEntity();
        world.Create_Position(id, Float3(1, 0, 2), Float4::IdentityQuaternion());
        if (cell)
            world.Create_MembraneComponent(id, zovira::MEMBRANE);
        world.Create_Sendable(id);
        return id;
    };
    const ObjectID cell = addEntity(true);
    const ObjectID other = addEntity(false);
    recording.StepServerWorld();
    zovira::CellStageWorld& received = *game.getCellStage();
    recording.ExchangeUntil(
        [&] { return received.DoesEntityExist(cell) && received.DoesEntityExist(other); });

    world.SetLocalControl(cell, true, recording.Role.GetPlayers().front()->GetConnection());
    recording.ExchangeUntil([&] { return game.playerData().activeCreature() == cell; });

    for (int tick = 0; tick < 3; ++tick) {
        for (const auto& [id, step] :
             {std::pair{cell, Float3(0.5f, 0, 0)}, std::pair{other, Float3(0, 0, -0.5f)}}) {
            Position& position = world.GetComponent_Position(id);
            position._Position += step;
            position.Marked = true;
        }
        recording.StepServerWorld();
        recording.ExchangeUntil([] { return true; });
    }

    world.DestroyEntity(other);
    recording.StepServerWorld();
    recording.ExchangeUntil([&] { return !received.DoesEntityExist(other); });

    recording.Role.CloseDown();
    recording.ExchangeUntil([&] { return !recording.Game.Client->IsConnected(); });
    recording.Write(folder + "/cell-stage");
}

//! The server starts sending its world again once the game plays in it
void WorldSentTwice(const std::string& folder) {
    Recording recording(zovira::CellStageWorld::WORLD_TYPE);
    zovira::ZoviraGame& game = recording.Game.Process.GetGame();
    recording.ExchangeUntil([&] { return game.getCellStage() != nullptr; });

    const GameWorld& world = *recording.Role.World;
    const auto sent = recording.Role.GetPlayers().front()->GetConnection()->SendPacketToConnection(
        std::make_shared<ResponseStartWorldReceive>(0, world.GetID(), world.GetType(), ""),
        RECEIVE_GUARANTEE::Critical);
    // Until the game confirmed that it got the world again
    recording.ExchangeUntil([&] { return sent->Status != SentNetworkThing::STATUS_WAITING; });
    recording.Write(folder + "/world-sent-twice");
}

//! The server's world is of a type the game does not play in, so the game leaves
void OtherWorld(const std::string& folder, int type, const std::string& name) {
    Recording recording(type);
    recording.ExchangeUntil([&] { return recording.Game.Client->GetJoinedWorld() != nullptr; });
    recording.ExchangeUntil([&] { return !recording.Game.Client->IsConnected(); });
    recording.Write(folder + "/" + name);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    const std::string folder = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(folder);

    CellStage(folder);
    WorldSentTwice(folder);
    OtherWorld(folder, 2, "editor-world");
    OtherWorld(folder, 1024, "engine-world");
    return 0;
}
