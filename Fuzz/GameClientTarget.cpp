// Datagrams from a server to the game as a network client, over UDP on 127.0.0.1: the game
// connects to a peer, which answers with the input, a list of datagrams, each behind a two-byte
// length (the highest byte first) and a one-byte count of 100 ms steps to pass before it. The
// handshake, the join, the world the server sends and its entities go through the game's own
// network client and world-received path. The seeds are what a real server sent to the game
// (made by the program GameClientSeeds). After every datagram the handler keeps within its
// limits, the game plays at most in the one world its client joined, and that world keeps each
// of its entities once. The game touches so much code in every input that libFuzzer's entropic
// schedule would spend most of the time on its bookkeeping (34 executions a second against 149
// without it), so a campaign runs without it unless its options say otherwise.
#include "generated/cell_stage_world.h"

#include "GameClient.h"

#include <algorithm>
#include <vector>

using namespace Korvanesh;

namespace {

void CheckWorlds(Fuzz::GameClientSession& session) {
    const zovira::CellStageWorld* stage = session.Process.GetGame().getCellStage();
    if (!stage)
        return;
    Fuzz::Expect(stage == session.Client->GetJoinedWorld().get(),
                 "the game plays in the world its client joined");

    std::vector<ObjectID> entities = stage->GetEntities();
    Fuzz::Expect(std::find(entities.begin(), entities.end(), NULL_OBJECT) == entities.end(),
                 "no entity has the id 0");
    std::sort(entities.begin(), entities.end());
    Fuzz::Expect(std::adjacent_find(entities.begin(), entities.end()) == entities.end(),
                 "the world keeps each entity once");
}

} // namespace

// libFuzzer reads its options after this; those given follow this one, so they decide
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static char entropicOff[] = "-entropic=0";
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, entropicOff);
    arguments.push_back(nullptr);
    *argv = arguments.data();
    ++*argc;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every world the game's client joined
    std::vector<std::weak_ptr<GameWorld>> received;
    {
        Fuzz::GameClientSession session;
        const auto& limits = session.Handler.GetSettings();
        Fuzz::ForEachTimedDatagram<2>(
            data, size, 0, [&](int steps, const uint8_t* bytes, size_t length) {
                session.Deliver(steps, bytes, length);
                Fuzz::Expect(session.Handler.GetConnectionCount() <= limits.MaxConnections,
                             "connections stay within the limit");
                CheckWorlds(session);
                if (const auto& joined = session.Client->GetJoinedWorld();
                    joined && (received.empty() || received.back().lock() != joined))
                    received.push_back(joined);
                session.Drain();
            });
    }
    for (const auto& world : received)
        Fuzz::Expect(world.expired(), "the worlds a server sent are freed once the game left it");
    return 0;
}
