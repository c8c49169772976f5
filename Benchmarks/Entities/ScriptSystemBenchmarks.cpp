/*
 * Times one world step while a tenth of its 1,000 entities is replaced. NodeWorld builds the
 * script module, then registers the component type and the script system with the world, and
 * AddEntity gives each entity what a node needs. The benchmark fills the world and steps it once
 * untimed. After that each iteration queues the oldest entities for destruction, adds as many new
 * ones and steps again, so queueing and creation count in the time as well.
 */
#include "Entities/ScriptComponentHolder.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/ScriptEntities.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <boost/intrusive_ptr.hpp>

#include <deque>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr int NodeCount = 1000;
//! Entities replaced in every tick: a tenth of the nodes
constexpr int ReplacedPerTick = NodeCount / 10;

const char* const NodeSystemScript = R"(
    class health : ScriptComponent { int Points = 10; }
    ScriptComponent@ MakeHealth(GameWorld@ world) { return health(); }

    class Node {
        ObjectID id;
        Position@ position;
        health@ hp;
        Node(ObjectID id, Position@ position, health@ hp) {
            this.id = id;
            @this.position = position;
            @this.hp = hp;
        }
    }

    class NodeSystem : ScriptSystem {
        GameWorld@ World;
        array<Node@> Nodes;
        array<ScriptSystemUses> Uses;

        void Init(GameWorld@ world) {
            @World = world;
            AddUses(Uses, 0);
            AddUses(Uses, "health");
        }
        void Release() {}
        void Clear() { Nodes.resize(0); }
        void CreateAndDestroyNodes() { ScriptSystemNodeHelper(World, @Nodes, Uses); }
        void Run() {
            for (uint i = 0; i < Nodes.length(); ++i)
                Nodes[i].hp.Points += 1;
        }
    }
)";

//! A world whose one script system keeps a node for each entity with a Position and a health
struct NodeWorld {
    NodeWorld() : World(Executor.ResolveStringToASID("Position@")) {
        Scripts = Executor.CreateNewModule("Bench", "nodes.as", 1).lock();
        Scripts->AddScriptSegment("nodes.as", 1, std::string(ScriptUsesHelpers) + NodeSystemScript);
        asIScriptModule* module = Scripts->GetModule();

        asIScriptFunction* factory = module->GetFunctionByName("MakeHealth");
        // GetFunctionByName returns the function without a reference for the caller, so one is
        // added before the world is given it.
        factory->AddRef();
        World.RegisterScriptComponentType("health", factory);
        // The false makes the pointer adopt the reference it is handed instead of adding one; it
        // is released with Health.
        Health.reset(World.GetScriptComponentHolder("health"), false);

        auto* system = static_cast<asIScriptObject*>(
            Executor.GetASEngine()->CreateScriptObject(module->GetTypeInfoByName("NodeSystem")));
        World.RegisterScriptSystem("nodes", system);
    }

    void AddEntity() {
        const ObjectID id = World.CreateEntity();
        World.AddPosition(id, 0.f);
        // Create hands back a reference that is not needed here, so it is dropped at once.
        Health->Create(id)->Release();
        Live.push_back(id);
    }

    IDFactory Ids;
    // Declared before World, whose constructor already asks it for a type id, and therefore
    // destroyed after World and Health.
    ScriptExecutor Executor{EngineScriptBinders()};
    std::shared_ptr<ScriptModule> Scripts;
    PositionWorld World;
    boost::intrusive_ptr<ScriptComponentHolder> Health;
    // Oldest entity first: AddEntity appends and the benchmark takes from the front.
    std::deque<ObjectID> Live;
};

void ScriptSystemTickReplacingTenthOfThousandNodes(benchmark::State& state) {
    NodeWorld world;
    for (int i = 0; i < NodeCount; ++i)
        world.AddEntity();
    world.World.Step();

    for (auto _ : state) {
        // The first iteration queues entities 0 to 99 and appends 100 new ones. Live is back at
        // 1,000 after every iteration, so front() never meets an empty queue, and after ten
        // iterations none of the first entities is left in it.
        for (int i = 0; i < ReplacedPerTick; ++i) {
            world.World.QueueDestroyEntity(world.Live.front());
            world.Live.pop_front();
            world.AddEntity();
        }
        world.World.Step();
    }
}
BENCHMARK(ScriptSystemTickReplacingTenthOfThousandNodes)->Unit(benchmark::kMicrosecond);

} // namespace
