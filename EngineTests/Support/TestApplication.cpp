/*
 * Stands in for the surroundings of an engine under test: its standard input, its data folder and
 * its application. TestApplication records the engine's calls and passes them on to hooks that a
 * test may set. RunningEngine ties the parts together by handing over the arguments first, then
 * initialising, and releasing the application when it goes.
 */
#include "Support/TestApplication.h"

#include "ObjectFiles/ObjectFileProcessor.h"

#include "Support/CommandLine.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace Korvanesh::Test {

StandardInput::StandardInput(Kind kind) : Saved(dup(STDIN_FILENO)) {
    int replacement = -1;
    if (kind == Kind::Terminal) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // program.
        TerminalMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (TerminalMaster < 0 || grantpt(TerminalMaster) != 0 || unlockpt(TerminalMaster) != 0)
            throw std::runtime_error("no pseudo-terminal");
        replacement = open(ptsname(TerminalMaster), O_RDWR | O_NOCTTY);
    } else {
        // Reading from here meets the end of input at once.
        replacement = open("/dev/null", O_RDONLY);
    }

    if (replacement < 0)
        throw std::runtime_error("cannot open the new standard input");
    dup2(replacement, STDIN_FILENO);
    close(replacement);
}

StandardInput::~StandardInput() {
    if (Saved >= 0) {
        dup2(Saved, STDIN_FILENO);
        close(Saved);
    } else {
        // A negative Saved means that there was no standard input to copy, so it is left closed
        // again.
        close(STDIN_FILENO);
    }

    // Closed last, when standard input no longer refers to this terminal.
    if (TerminalMaster >= 0)
        close(TerminalMaster);
}

void StandardInput::Type(const std::string& text) {
    REQUIRE(TerminalMaster >= 0);
    // What is written to the master side arrives as typed input. In a terminal's usual line mode a
    // reader gets it only after a newline.
    REQUIRE(write(TerminalMaster, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
}

EngineFolder::EngineFolder(const std::string& name) : PersistFolder(name) {
    std::filesystem::create_directories("Data/Scripts");
    WriteWholeFile("Data/Scripts/notes.txt", "engine test data");
}

EngineFolder::~EngineFolder() {
    ObjectFileProcessor::Initialize();
}

// ------------------------------------ //
TestApplication::TestApplication() = default;

// The engine is made within the base class's argument, because ClientApplication needs its
// pointer. At that moment this object is not yet constructed, so the engine can do no more than
// keep the address.
TestApplication::TestApplication(std::unique_ptr<Engine>& slot, Engine::TickClock clock)
    : ClientApplication((slot = std::make_unique<Engine>(this, std::move(clock))).get()) {}

void TestApplication::Tick(int mspassed) {
    // Recorded before the hook runs, so OnTick finds its own tick as the last entry.
    TickTimes.push_back(mspassed);
    if (OnTick)
        OnTick();
}

void TestApplication::PreFirstTick() {
    if (OnPreFirstTick)
        OnPreFirstTick();
}

bool TestApplication::InitLoadCustomScriptTypes(asIScriptEngine*) {
    ++CustomTypeCalls;
    return CustomTypesSucceed;
}

void TestApplication::EnginePreShutdown() {
    ++PreShutdownCalls;
    if (OnPreShutdown)
        OnPreShutdown();
}

// ------------------------------------ //
RunningEngine::RunningEngine(const std::string& name, std::vector<std::string> arguments,
                             NetworkInterface* network)
    : Folder(name), EngineSlot(), App(EngineSlot, Clock.Function()) {
    App.Network = network;
    Definition.GetWindowDetails().Title = "Engine under test";
    // Goes in front of the caller's arguments: {"a"} becomes {"--nogui", "a"}.
    arguments.insert(arguments.begin(), "--nogui");
    REQUIRE(PassArguments(App, std::move(arguments)));
    REQUIRE(App.Initialize(&Definition));
}

RunningEngine::~RunningEngine() {
    App.ForceRelease();
}

} // namespace Korvanesh::Test
