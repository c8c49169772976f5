/*
 * Checks what the PartialEngine harness sets up, what it leaves out and what its end takes away.
 * Its end shows in the process-wide pointers (engine, logger, application, ids, random), so tests
 * that look at the state afterwards put the engine in an inner scope and check behind the brace.
 * The log and script tests go further, to the text left on disk and to a script module compiled
 * while the harness is the current engine.
 */
#include "KorvaneshTest/PartialEngine.h"

#include "Events/EventHandler.h"
#include "Handlers/IDFactory.h"
#include "Networking/NetworkHandler.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"
#include "Utility/Random.h"

#include "Networking/NetworkTestKit.h"
#include "Support/LogFile.h"
#include "Support/ScratchFolder.h"

#include <catch2/catch.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using zovira::Test::LoggedLines;
using zovira::Test::ScratchFolder;

namespace {

// Linux keeps one entry per live thread in this folder, the calling thread included, so the number
// of entries is the number of threads. A fresh iterator is made on each call because walking a
// directory iterator uses it up.
size_t ThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

//! Notes its own destruction
class WatchedNetworkHandler : public NetworkHandler {
public:
    // The base gets the address of role and the destructor writes through Destroyed, so both must
    // outlive the handler. The test declares them before the engine for that reason.
    WatchedNetworkHandler(NetworkInterface& role, bool& destroyed)
        : NetworkHandler(role.GetNetworkType(), &role), Destroyed(destroyed) {}
    ~WatchedNetworkHandler() override { Destroyed = true; }

private:
    bool& Destroyed;
};

// The using-declaration makes the member public here, so that a test can call it directly.
class ApplicationProbe : public PartialApplication {
public:
    using PartialApplication::_GetNetworkInterface;
};

} // namespace

TEST_CASE("A partial engine fills in the engine and is the process's engine while it lives",
          "[testkit]") {
    ScratchFolder folder;
    RecordingInterface role(NETWORKED_TYPE::Client);
    bool handlerDestroyed = false;
    // Taken before the engine exists, so that an equal count later shows that building it left no
    // extra thread running.
    const size_t threadsBefore = ThreadCount();

    {
        auto handler = std::make_unique<WatchedNetworkHandler>(role, handlerDestroyed);
        // The plain pointer is kept because handler is empty after the move; it serves to
        // recognise the same object in GetNetworkHandler.
        NetworkHandler* const network = handler.get();
        PartialEngine engine(std::move(handler));

        CHECK(Engine::Get() == &engine);
        CHECK(Engine::GetEngine() == &engine);
        CHECK(Logger::Get() == &engine.Log);
        CHECK(KorvaneshApplication::Get() == &engine.App);
        // Off by default; the log test below turns it on before it logs a warning.
        CHECK_FALSE(engine.Log.IgnoreWarnings.load());

        CHECK(engine.GetOwningApplication() == &engine.App);
        // The application made an engine of its own, which stays out of the way
        CHECK(engine.App.GetEngine() != nullptr);
        CHECK(engine.App.GetEngine() != &engine);
        CHECK(engine.App.GetProgramNetType() == NETWORKED_TYPE::Master);

        CHECK(engine.GetDefinition() == &engine.Def);
        // Handing the engine a definition does not make that definition the process-wide default.
        CHECK(AppDef::GetDefault() != &engine.Def);
        CHECK(engine.GetNoGui());
        CHECK(engine.GetNoLeap());
        CHECK(engine.GetNoStdInput());

        CHECK(engine.GetEventHandler() != nullptr);
        CHECK(engine.GetNetworkHandler() == network);
        CHECK(IDFactory::Get() != nullptr);

        // Nothing else of a started engine
        CHECK(engine.GetThreadingManager() == nullptr);
        // Null unless a fixture adopts a generator, as the next test does.
        CHECK(engine.GetRandom() == nullptr);
        CHECK(engine.GetFileSystem() == nullptr);
        CHECK(engine.GetGameModuleLoader() == nullptr);
        CHECK(engine.GetGraphics() == nullptr);
        CHECK(engine.GetWindowEntity() == nullptr);
        CHECK(ThreadCount() == threadsBefore);
        // False here and true behind the brace: together the two checks tie the handler's end to
        // the engine's end, not to the move into it.
        CHECK_FALSE(handlerDestroyed);
    }

    CHECK(handlerDestroyed);
    // A pointer left set here would dangle and reach whatever test runs next in the same process.
    CHECK(Engine::Get() == nullptr);
    CHECK(Engine::GetEngine() == nullptr);
    CHECK(Logger::Get() == nullptr);
    CHECK(KorvaneshApplication::Get() == nullptr);
    CHECK(IDFactory::Get() == nullptr);
}

TEST_CASE("What a fixture adopts into a partial engine goes with the harness", "[testkit]") {
    struct Fixture : PartialEngine {
        // _Adopt takes ownership and returns the adopted object, so SetAsMain can be chained to
        // it. No check depends on the numbers that seed 7 yields.
        Fixture() { _Adopt(std::make_unique<Random>(7)).SetAsMain(); }
    };

    ScratchFolder folder;
    {
        Fixture engine;
        CHECK(engine.GetRandom() == Random::Get());
        CHECK(Random::Get() != nullptr);
    }
    CHECK(Random::Get() == nullptr);
}

TEST_CASE("A partial engine's application is a master program without a network interface",
          "[testkit]") {
    // Made without any PartialEngine around it, so both answers come from the application alone.
    ApplicationProbe application;
    CHECK(application.GetProgramNetType() == NETWORKED_TYPE::Master);
    CHECK(application._GetNetworkInterface() == nullptr);
}

TEST_CASE("A partial engine's log holds what was logged, pending text too, once it is gone",
          "[testkit]") {
    ScratchFolder folder;
    {
        PartialEngine engine;
        engine.Log.Write("first");
        engine.Log.IgnoreWarnings = true;
        engine.Log.Warning("tolerated");
        // Nothing flushes this text by hand, so finding it in the file shows that the log's end
        // writes out what is still pending. It brings its own line break, which Write adds for
        // "first".
        engine.Log.DirectWriteBuffer("pending\n");
    }

    // Read only after the brace, when the log is gone. The path is relative to the working folder,
    // which is why the test holds a ScratchFolder.
    CHECK(LoggedLines("Test/TestLog.txt") ==
          std::vector<std::string>{"first", "[WARNING] tolerated", "pending"});
}

TEST_CASE("A newer partial engine takes over, and either one's end clears the engine",
          "[testkit]") {
    ScratchFolder folder;
    // On the heap, so that its end can be set off by hand with a check after it.
    auto older = std::make_unique<PartialEngine>();
    {
        PartialEngine newer;
        CHECK(Engine::Get() == &newer);
        CHECK(Logger::Get() == &newer.Log);
    }
    // The older engine is still alive here, yet it does not become current again: the end of the
    // newer one leaves no engine at all.
    CHECK(Engine::Get() == nullptr);
    older.reset();
    CHECK(Engine::Get() == nullptr);
}

TEST_CASE("A script module that compiles cleanly passes under the partial engine", "[testkit]") {
    ScratchFolder folder;
    PartialEngine engine;
    // Declared after the engine, so it is destroyed first and the engine's log is still there
    // while it closes.
    ScriptExecutor executor{EngineScriptBinders()};

    auto module = executor.CreateNewModule("Clean", "clean.as", 1).lock();
    module->AddScriptSegment("clean.as", 1, "int answer() {\n    return 42;\n}\n");
    // The test makes no build call of its own; a non-null script module is its proof that the
    // source compiled.
    CHECK(module->GetModule() != nullptr);
}

// The shouldfail tag turns the result round: Catch reports success only when something in this
// test fails, which here is the warning.
TEST_CASE("A script warning fails the test while the module still builds",
          "[testkit][!shouldfail]") {
    ScratchFolder folder;
    PartialEngine engine;
    auto executor = std::make_unique<ScriptExecutor>(EngineScriptBinders());

    auto module = executor->CreateNewModule("Warned", "warned.as", 1).lock();
    // Storing 3.5 in an int drops the fraction, which the script compiler accepts with a warning.
    module->AddScriptSegment("warned.as", 1, "void lossy() {\n    int x = 3.5;\n}\n");
    CHECK(module->GetModule() != nullptr);

    // The warning threw nothing through the compiler, so the executor closes as usual
    module.reset();
    executor.reset();
}
