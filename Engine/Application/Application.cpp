/*
 * Takes a program from engine start to final release around one Engine, either borrowed or created
 * here. Initialize hands the engine the definition, the network role and the network interface;
 * RunMessageLoop then pumps messages, ticks and renders until a close is asked for. StartRelease
 * begins the close, the engine's next Tick completes that stage, and the following pass calls
 * Release, which drops the engine. ForceRelease drives the engine through its close stages in one
 * call. StartServerProcess stands apart and uses none of this state.
 */
#include "Application/Application.h"

#include "Application/Engine.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace Korvanesh {
namespace {

//! Splits a command line's arguments into words: blanks separate words, and a double-quoted
//! part, without its quotes, belongs to the word it stands in, blanks and all
std::vector<std::string> SplitArguments(const std::string& text) {
    // The text -a "b c"d "" gives three words: -a, then b cd, then an empty one. inWord is kept
    // apart from word so that a bare pair of quotes still counts as a word.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;

    for (const char character : text) {
        if (character == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }

        // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
        // signed and so count as blanks. Tabs, newlines and other control characters do separate
        // words.
        if (!quoted && static_cast<unsigned char>(character) <= ' ') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }

        word += character;
        inWord = true;
    }

    // The last word has no blank after it to end it. An unclosed quote also ends with the text.
    if (inWord)
        words.push_back(word);
    return words;
}

} // namespace

KorvaneshApplication::KorvaneshApplication(Engine* engine)
    : ExternalEngineInstance(true), EngineInstance(engine) {
    KORVANESH_ASSERT(engine, "no engine pointer given");
}

// The engine receives this pointer while the application is still under construction, so the
// Engine constructor may store it but must not call virtual methods through it.
KorvaneshApplication::KorvaneshApplication()
    : ExternalEngineInstance(false), EngineInstance(new Engine(this)) {}

// After Release or ForceRelease the pointer is null, and the delete does nothing.
KorvaneshApplication::~KorvaneshApplication() {
    if (!ExternalEngineInstance)
        delete EngineInstance;
    EngineInstance = nullptr;
}

KorvaneshApplication* KorvaneshApplication::Get() {
    return Services::Get<KorvaneshApplication>();
}

// ------------------------------------ //
bool KorvaneshApplication::Initialize(AppDef* configuration) {
    Lock guard(Mutex);

    // Set before the engine starts, so that GetDefinition already answers during the start.
    ApplicationConfiguration = configuration;

    NetworkInterface* network = _GetNetworkInterface();
    const NETWORKED_TYPE role = GetProgramNetType();

    if (!EngineInstance->Init(configuration, role, network))
        return false;

    _InternalInit();
    return true;
}

int KorvaneshApplication::RunMessageLoop() {
    if (!EngineInstance)
        throw InvalidState("KorvaneshApplication: RunMessageLoop: the application was released");

    EngineInstance->PreFirstTick();
    PreFirstTick();

    while (true) {
        // When one pass starts the close, its Tick is the final release tick, and the next pass
        // ends here.
        if (EngineInstance->HasPreReleaseBeenDone()) {
            Release();
            return 0;
        }

        // Read before the messages are handled, so that a window closed during this pass is
        // noticed in the next one
        const int openWindows = EngineInstance->GetWindowOpenCount();

        EngineInstance->MessagePump();

        // In no-GUI mode the engine reports one open window, so there the loop starts the close on
        // QuitRequested alone. ReleaseStarted keeps it from starting twice.
        if ((openWindows == 0 || QuitRequested) && !ReleaseStarted) {
            Logger::Log().Info("Application: starting real close");
            StartRelease();
        }

        EngineInstance->Tick();

        // Once closing, the final release follows within one more pass
        if (ReleaseStarted || Quit)
            continue;

        Render();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void KorvaneshApplication::StartRelease() {
    Lock guard(Mutex);
    ReleaseStarted = true;
    EngineInstance->PreRelease();
}

// The lock is let go while the engine releases its services and taken again to drop the pointer. A
// second call finds no engine and returns early.
void KorvaneshApplication::Release() {
    {
        Lock guard(Mutex);
        Quit = true;
        if (!EngineInstance)
            return;

        _ReleaseNetworkInterface();
    }

    EngineInstance->Release(false);

    Lock guard(Mutex);
    if (!ExternalEngineInstance)
        delete EngineInstance;
    EngineInstance = nullptr;
}

void KorvaneshApplication::ForceRelease() {
    Lock guard(Mutex);

    Quit = true;
    ReleaseStarted = true;

    if (!EngineInstance)
        return;

    EngineInstance->PreRelease();
    // PreRelease asks for one final tick, which has to be run here because no main loop pass will
    // do it.
    EngineInstance->Tick();
    EngineInstance->Release(true);

    if (!ExternalEngineInstance)
        delete EngineInstance;
    EngineInstance = nullptr;
}

// Nothing closes inside this call; the main loop acts on the flag after its next message pump.
void KorvaneshApplication::MarkAsClosing() {
    QuitRequested = true;
}

// ------------------------------------ //
void KorvaneshApplication::Render() {
    EngineInstance->RenderFrame();
}

bool KorvaneshApplication::PassCommandLine(int argc, char* const* argv) {
    return EngineInstance->PassCommandLine(argc, argv);
}

void KorvaneshApplication::Tick(int) {}

void KorvaneshApplication::PreFirstTick() {}

bool KorvaneshApplication::InitLoadCustomScriptTypes(asIScriptEngine*) {
    return true;
}

void KorvaneshApplication::CustomizeEnginePostLoad() {}

void KorvaneshApplication::EnginePreShutdown() {}

std::shared_ptr<GameWorld> KorvaneshApplication::GetGameWorld(int) {
    return nullptr;
}

void KorvaneshApplication::_InternalInit() {}

// ------------------------------------ //
void KorvaneshApplication::StartServerProcess(const std::string& executable,
                                              const std::string& arguments) {
    std::vector<std::string> words = SplitArguments(arguments);
    words.insert(words.begin(), executable);

    // These pointers refer into words, which must stay unchanged until the spawn call returns. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        // Only the standard streams go to the server
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (error == 0) {
            // The posix_spawn functions return the error number rather than setting errno. This
            // one searches PATH when the name has no slash.
            error =
                posix_spawnp(&child, executable.c_str(), &actions, nullptr, argv.data(), environ);
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    if (error != 0) {
        Logger::Log().Error("Failed to start the server process, error code: " +
                            std::to_string(error));
        return;
    }

    // The server runs on by itself; this only collects its exit status so that it leaves no
    // zombie process behind
    std::thread([child] {
        // child is captured by value because StartServerProcess may return before this thread
        // runs. A wait interrupted by a signal is repeated.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace Korvanesh
