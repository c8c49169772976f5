#pragma once
// What tests need to start, tick and close a whole engine
#include "Application/ClientApplication.h"
#include "Application/Engine.h"
#include "Configuration/AppDefine.h"

#include "Support/PersistFolder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! A millisecond clock that moves only when the test moves it
class ManualClock {
public:
    void Advance(int64_t milliseconds) { Value += milliseconds; }
    Engine::TickClock Function() {
        return [this] { return Value.load(); };
    }

private:
    std::atomic<int64_t> Value{1000000};
};

//! Makes standard input a pseudo-terminal, or the null device, for the object's life
class StandardInput {
public:
    enum class Kind { Terminal, NotTerminal };

    explicit StandardInput(Kind kind);
    ~StandardInput();

    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

    //! Types the text on the terminal, which must be one
    void Type(const std::string& text);

private:
    int Saved = -1;
    int TerminalMaster = -1;
};

//! A fresh working folder for an engine: its persisted values and a data folder holding a file.
//! An engine's release empties the process's registered object-file values; when the folder
//! goes, they are registered again for the tests that follow.
class EngineFolder : public PersistFolder {
public:
    explicit EngineFolder(const std::string& name);
    ~EngineFolder();
};

//! A client application whose hooks record what the engine asked of them
class TestApplication : public ClientApplication {
public:
    //! Owns an engine that ticks by the steady clock
    TestApplication();
    //! Borrows an engine ticking by the clock, made with this application as its owner and
    //! kept in the slot, which must outlive the application
    TestApplication(std::unique_ptr<Engine>& slot, Engine::TickClock clock);

    void Tick(int mspassed) override;
    void PreFirstTick() override;
    bool InitLoadCustomScriptTypes(asIScriptEngine* engine) override;
    void EnginePreShutdown() override;

    //! Somebody asked the program to close
    bool CloseRequested() const { return QuitRequested; }

    //! The milliseconds passed to each game tick
    std::vector<int> TickTimes;
    //! Runs at the end of the game tick hook
    std::function<void()> OnTick;
    std::function<void()> OnPreFirstTick;
    std::function<void()> OnPreShutdown;

    bool CustomTypesSucceed = true;
    std::atomic<int> CustomTypeCalls{0};
    int PreShutdownCalls = 0;
    int NetworkInterfaceReleases = 0;
    //! The role object handed to the engine's start; none by default
    NetworkInterface* Network = nullptr;

protected:
    NetworkInterface* _GetNetworkInterface() override { return Network; }
    void _ReleaseNetworkInterface() override { ++NetworkInterfaceReleases; }
};

//! An engine started in no-GUI mode by a test application that borrows it, ticking by a manual
//! clock, in a folder of its own with a terminal on standard input. Whatever the test left
//! running is released at the end.
class RunningEngine {
public:
    //! Starts with "--nogui" followed by the arguments, with the network role object when given
    explicit RunningEngine(const std::string& name,
                           std::vector<std::string> arguments = {"--nocin"},
                           NetworkInterface* network = nullptr);
    ~RunningEngine();

    Engine& GetEngine() { return *EngineSlot; }

    ManualClock Clock;
    EngineFolder Folder;
    StandardInput Input{StandardInput::Kind::Terminal};
    AppDef Definition;
    std::unique_ptr<Engine> EngineSlot;
    TestApplication App;
};

} // namespace Korvanesh::Test
