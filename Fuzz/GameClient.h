#pragma once
// The game as a network client, for the game-client target and the program that makes its seeds
// from a real server. The process holds the game once, on an engine that is never started (no
// graphics): the game's world factory, its script interface, its data and its module
// "microbe_stage" from the source tree's Data folder, reached through a working folder of its
// own. Each session gives the game a new network client on a new handler on 127.0.0.1, connects
// it to a peer socket and hands it the peer's datagrams one at a time on a clock that starts at
// the same time in every session, so that the same datagrams lead to the same answers.
#include "ZoviraGame.h"
#include "scripting/script_initializer.h"
#include "zovira_net_handler.h"

#include "Addons/GameModuleLoader.h"
#include "Application/Engine.h"
#include "Common/Logger.h"
#include "Configuration/AppDefine.h"
#include "Events/EventHandler.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkHandler.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace Korvanesh::Fuzz {

//! The clock's time when a session starts
constexpr int64_t SESSION_START = 1'700'000'000'000;

//! What the process holds once: the engine, the game with its data and module, and what they use
class GameClientProcess {
public:
    //! Made on first use; ends the process when the game cannot load
    static GameClientProcess& Get() {
        static GameClientProcess process;
        return process;
    }

    class ClientGame final : public zovira::ZoviraGame {
    public:
        ClientGame(Engine* engine, AppDef& definition) : ZoviraGame(engine) {
            ApplicationConfiguration = &definition;
        }

        using ZoviraGame::_GetNetworkInterface;
        using ZoviraGame::_ReleaseNetworkInterface;
        using ZoviraGame::createImpl;
    };

    Engine& GetEngine() { return Services; }
    ClientGame& GetGame() { return Game; }

private:
    //! An engine that is never started, holding what the game uses of it
    class ServiceEngine : public Engine {
    public:
        ServiceEngine() : Engine(nullptr) {
            _Adopt(std::make_unique<EventHandler>());
            _Adopt(std::make_unique<GameModuleLoader>());
        }
    };

    //! A working folder whose "Data" leads to the source tree's Data folder
    static std::filesystem::path EnterWorkingFolder() {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("korvanesh-fuzz-game-client-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::error_code ignored;
        std::filesystem::create_directory_symlink(KORVANESH_SOURCE_DATA, folder / "Data", ignored);
        std::filesystem::current_path(folder);
        return folder;
    }

    GameClientProcess() : Folder(EnterWorkingFolder()), Game(&Services, Definition) {
        Expect(zovira::registerZoviraScriptTypes(Executor.GetASEngine()),
               "the game's script interface registers");
        Definition.ReplaceGameAndKeyConfigInMemory(nullptr,
                                                   zovira::ZoviraGame::addDefaultKeyBindings);
        Expect(Index.Init(&Reporter), "the data folder is indexed");
        Services.GetGameModuleLoader()->Init();
        Expect(Game.createImpl(), "the game makes its state");
        Expect(Game.loadScriptsAndConfigs(), "the game's data and module load");
    }

    ~GameClientProcess() {
        Game.EnginePreShutdown();
        std::error_code ignored;
        std::filesystem::current_path(Folder.parent_path(), ignored);
        std::filesystem::remove_all(Folder, ignored);
    }

    // What the game logs goes nowhere; its reports go to the reporter
    Logger Log{"/dev/null"};
    QuietReporter Reporter;
    std::filesystem::path Folder;
    IDFactory Ids;
    ScriptExecutor Executor{EngineScriptBinders()};
    FileSystem Index;
    AppDef Definition;
    ServiceEngine Services;
    ClientGame Game;
};

//! The game connected to a peer socket of its own on 127.0.0.1, as it connects to a server, on
//! a new network client and handler. The session leaves the server and releases both at its end.
class GameClientSession {
public:
    GameClientSession()
        : Process(GameClientProcess::Get()), Peer(CreateUdpSocket()), Client(NewClient(Process)),
          Handler(NETWORKED_TYPE::Client, Client, nullptr, [this] { return Now; }) {
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        Expect(Handler.Init(uint16_t{0}), "the game's handler binds");
        Expect(Peer->Bind(0, sf::IpAddress::LocalHost), "the peer binds");
        Process.GetGame().connectToServer("127.0.0.1:" +
                                          std::to_string(static_cast<int>(Peer->GetLocalPort())));
        // Sends the handshake
        Handler.UpdateAllConnections();
    }

    ~GameClientSession() {
        GameClientProcess::ClientGame& game = Process.GetGame();
        if (Client->IsConnected() || game.getCellStage())
            game.disconnectFromServer(true, "session ended");
        Handler.Release();
        game._ReleaseNetworkInterface();
    }

    GameClientSession(const GameClientSession&) = delete;
    GameClientSession& operator=(const GameClientSession&) = delete;

    //! Moves the clock by the 100 ms steps, then sends the datagram from the peer to the game's
    //! handler and updates the handler once it arrived
    void Deliver(int steps, const uint8_t* bytes, size_t length) {
        Now += 100 * static_cast<int64_t>(steps);
        if (length == 0)
            return;
        sf::Packet packet;
        packet.append(bytes, length);
        Peer->Send(packet, sf::IpAddress::LocalHost, Handler.GetOurPort());
        pollfd waiting{Handler.GetSocketHandle(), POLLIN, 0};
        Expect(poll(&waiting, 1, 1000) == 1, "a datagram sent on 127.0.0.1 arrives");
        Handler.UpdateAllConnections();
    }

    //! The next datagram that the game sent to the peer; false when none waits
    bool ReceiveFromGame(sf::Packet& packet) {
        sf::IpAddress sender;
        uint16_t port = 0;
        return Peer->Receive(packet, sender, port) == DATAGRAM_STATUS::Done;
    }

    //! Drops what the game sent to the peer
    void Drain() {
        sf::Packet packet;
        while (ReceiveFromGame(packet)) {
        }
    }

    GameClientProcess& Process;
    std::unique_ptr<DatagramSocket> Peer;
    zovira::ZoviraNetHandler* Client;
    int64_t Now = SESSION_START;
    NetworkHandler Handler;

private:
    //! A new network client of the game, with the game's state made again
    static zovira::ZoviraNetHandler* NewClient(GameClientProcess& process) {
        GameClientProcess::ClientGame& game = process.GetGame();
        Expect(game.createImpl(), "the game makes its state");
        return static_cast<zovira::ZoviraNetHandler*>(game._GetNetworkInterface());
    }
};

} // namespace Korvanesh::Fuzz
