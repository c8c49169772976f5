#pragma once
// The program object of every engine program and its main loop
#include "Common/ProgramClose.h"
#include "Common/Services.h"
#include "Common/ThreadSafe.h"
#include "Networking/NetworkedType.h"
#include "Script/AngelScriptFwd.h"

#include <atomic>
#include <memory>
#include <string>

namespace Korvanesh {

using AngelScript::asIScriptEngine;

class AppDef;
class Engine;
class GameWorld;
class NetworkInterface;

//! The program object: owns (or borrows) the Engine, starts it, runs the main loop and closes
//! everything in order. A program derives from one of the ready forms (ClientApplication,
//! ServerApplication, MasterServerApplication) and supplies its network interface.
//!
//! A host program: creates the Logger, constructs the application, PassCommandLine, builds the
//! AppDef, Initialize, then on success CustomizeEnginePostLoad and RunMessageLoop, and finally
//! destroys the application. After a failed Initialize, ForceRelease cleans up what the start
//! created.
class KorvaneshApplication : public ThreadSafe, public ProgramClose {
public:
    //! Borrows the engine: the application never destroys it
    //! \note A null engine ends the process
    explicit KorvaneshApplication(Engine* engine);
    //! Creates and owns an engine of its own
    KorvaneshApplication();
    //! Destroys the engine when the application owns it
    virtual ~KorvaneshApplication();

    //! Starts the engine with the definition, which must outlive the application
    //! \returns false when the engine could not start
    [[nodiscard]] virtual bool Initialize(AppDef* configuration);
    //! Begins the orderly close: the engine's first close stage
    virtual void StartRelease();
    //! The main loop; returns 0 once everything is released. Runs on the thread that ran
    //! Initialize.
    virtual int RunMessageLoop();
    //! Draws one frame
    virtual void Render();
    //! The engine's command line
    [[nodiscard]] virtual bool PassCommandLine(int argc, char* const* argv);
    //! Called once per game tick with the milliseconds since the tick reference
    virtual void Tick(int mspassed);
    //! Called once before the main loop's first pass
    virtual void PreFirstTick();
    //! Registers the program's own script types; the script host calls it after the engine's
    //! own types, on the start-up worker
    //! \returns false when a registration failed, which fails the start
    [[nodiscard]] virtual bool InitLoadCustomScriptTypes(asIScriptEngine* engine);
    //! For the host program to call after a successful start; the engine never calls it
    virtual void CustomizeEnginePostLoad();
    //! The orderly close asks the program to release its game objects while the engine is whole
    virtual void EnginePreShutdown();
    //! The program's world of the id; empty by default
    virtual std::shared_ptr<GameWorld> GetGameWorld(int id);
    virtual NETWORKED_TYPE GetProgramNetType() const = 0;

    //! Asks the main loop to close; callable from any thread
    void MarkAsClosing() override;
    //! True once the final release has begun
    bool Quitting() const { return Quit; }

    //! Closes at once without the main loop: the engine's two close stages back to back, the
    //! release forced. Also cleans up after a failed Initialize.
    void ForceRelease();

    Engine* GetEngine() { return EngineInstance; }
    AppDef* GetDefinition() { return ApplicationConfiguration; }

    //! Starts a separate server program with the arguments, which are split into words at blanks
    //! (a double-quoted part is one word, without its quotes). Nothing of this process but the
    //! standard streams is inherited; the process is neither waited for nor tracked. A failure is
    //! logged.
    static void StartServerProcess(const std::string& executable, const std::string& arguments);

    //! The process's application, null when none exists
    [[nodiscard]] static KorvaneshApplication* Get();

protected:
    //! The final release: the network interface, then the engine's release; the engine is
    //! destroyed when the application owns it
    virtual void Release();
    //! Called after the engine started
    virtual void _InternalInit();
    //! The network role object handed to the engine's start
    virtual NetworkInterface* _GetNetworkInterface() = 0;
    //! Lets the program drop its network role object at the final release
    virtual void _ReleaseNetworkInterface() = 0;

    //! Set when the final release begins
    std::atomic<bool> Quit{false};
    //! Set when the orderly close begins
    std::atomic<bool> ReleaseStarted{false};
    //! Somebody asked the program to close
    std::atomic<bool> QuitRequested{false};
    //! The engine was handed in and belongs to the caller
    const bool ExternalEngineInstance;

    Engine* EngineInstance;
    AppDef* ApplicationConfiguration = nullptr;

private:
    //! The application's place in the registry, also as what closes the program; they end after
    //! the destructor destroyed an engine of the application's own
    ServiceRegistration<KorvaneshApplication> Registration{this};
    ServiceRegistration<ProgramClose> CloseRegistration{this};
};

} // namespace Korvanesh
