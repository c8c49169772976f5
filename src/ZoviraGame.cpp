/*
 * Connects the game to the engine's life cycle. CustomizeEnginePostLoad creates the
 * Implementation, loads data and scripts, runs the setup functions and then links input and GUI;
 * EnginePreShutdown takes this apart in a fixed order. In between, the accessors work on impl,
 * which is empty outside that span, so some return null or do nothing and others throw. Both
 * constructors register the game in Current, where code without a reference finds it.
 */
#include "ZoviraGame.h"

#include "scripting/script_initializer.h"
#include "zovira_game_implementation.h"
#include "zovira_net_handler.h"
#include "zovira_world_factory.h"

#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/ProcessInstance.h"
#include "Configuration/AppDefine.h"
#include "Configuration/KeyConfiguration.h"
#include "GUI/GuiManager.h"
#include "Input/InputController.h"
#include "Rendering/Window.h"
#include "Script/ScriptExecutor.h"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

namespace zovira {

using Korvanesh::Logger;

namespace {

// Shared by the whole process; code that reads it through Get must expect null when no game
// exists.
Korvanesh::ProcessInstance<ZoviraGame> Current;

//! The game's page: its main menu and the stages' screens
const char* const GUI_FILE = "Data/Scripts/gui/zovira_gui.html";

//! The game keeps many data files open at once
constexpr rlim_t WANTED_OPEN_FILES = 2048;

//! Raises the soft limit of open files to WANTED_OPEN_FILES, as far as the hard limit allows,
//! never lowering it
//! \returns true when the soft limit is at least WANTED_OPEN_FILES afterwards
bool raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= WANTED_OPEN_FILES)
        return true;

    // With a soft limit of 1024 and a hard limit of 4096 this sets 2048 and returns true. With a
    // hard limit of 1500 it still raises the soft limit to 1500, but returns false.
    limit.rlim_cur = std::min(WANTED_OPEN_FILES, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= WANTED_OPEN_FILES;
}

//! Drops a background's renderable and destroys its scene object, when that still exists
void destroyBackground(bs::HRenderable& renderable, bs::HSceneObject& object) {
    // Both handles are references to the caller's own, so the caller is left with empty ones.
    renderable = bs::HRenderable();
    if (!object.isDestroyed())
        object->destroy();
    object = bs::HSceneObject();
}

} // namespace

ZoviraGame::ZoviraGame() : worldFactory(std::make_unique<ZoviraWorldFactory>()) {
    Logger::Log().Info("Enabling cheats because this is a development build");
    cheatsEnabled = true;

    // A failure is only logged; the game starts with whatever limit it has.
    if (!raiseOpenFileLimit())
        Logger::Log().Error("Max open file increase failed! _setmaxstdio");

    Current.Register(this);
}

// Unlike the default constructor, this one leaves the cheats and the open file limit alone.
ZoviraGame::ZoviraGame(Korvanesh::Engine* engine)
    : Korvanesh::ClientApplication(engine), worldFactory(std::make_unique<ZoviraWorldFactory>()) {
    Current.Register(this);
}

// The Implementation goes before the network client (members in reverse order)
ZoviraGame::~ZoviraGame() {
    // Runs before the members are destroyed, so the game is withdrawn from Current while it is
    // still whole.
    Current.Unregister(this);
}

ZoviraGame* ZoviraGame::Get() {
    return Current.Get();
}

std::string ZoviraGame::getVersionText() {
    return "Zovira 0.4.2.0-alpha (development)";
}

void ZoviraGame::addDefaultKeyBindings(Korvanesh::Lock& guard,
                                       Korvanesh::KeyConfiguration* keyconfigobj) {
    // Defaults are added only where an action has no entry, so bindings already in the
    // configuration stay. The guard is the caller's lock, passed on to each call.
    keyconfigobj->AddKeyIfMissing(guard, "MoveForward", {"W"});
    keyconfigobj->AddKeyIfMissing(guard, "MoveBackwards", {"S"});
    keyconfigobj->AddKeyIfMissing(guard, "MoveLeft", {"A"});
    keyconfigobj->AddKeyIfMissing(guard, "MoveRight", {"D"});
    keyconfigobj->AddKeyIfMissing(guard, "ReproduceCheat", {"P"});
    keyconfigobj->AddKeyIfMissing(guard, "SpawnGlucoseCheat", {"O"});
    keyconfigobj->AddKeyIfMissing(guard, "SpawnPhosphateCheat", {"I"});
    keyconfigobj->AddKeyIfMissing(guard, "EngulfMode", {"G"});
    keyconfigobj->AddKeyIfMissing(guard, "ShootToxin", {"E"});
    keyconfigobj->AddKeyIfMissing(guard, "Screenshot", {"PrintScreen"});
    keyconfigobj->AddKeyIfMissing(guard, "ZoomIn", {"+", "Keypad +"});
    keyconfigobj->AddKeyIfMissing(guard, "ZoomOut", {"-", "Keypad -"});
    // The editor's rotation shares its letters with the cell's sideways movement; the two are
    // never enabled together
    keyconfigobj->AddKeyIfMissing(guard, "RotateRight", {"A"});
    keyconfigobj->AddKeyIfMissing(guard, "RotateLeft", {"D"});
}

PlayerData& ZoviraGame::playerData() {
    // A reference cannot be null, so a missing Implementation has to throw; runningPlayerData is
    // the variant that returns null instead.
    if (!impl)
        throw Korvanesh::InvalidState("ZoviraGame: playerData: the game has no Implementation");
    return impl->playerData;
}

CellStageWorld* ZoviraGame::getCellStage() {
    // Null means either no Implementation or no stage world. The pointer does not own the world;
    // impl does.
    return impl ? impl->cellStage.get() : nullptr;
}

PlayerMicrobeControl* ZoviraGame::getPlayerMicrobeControl() {
    return impl ? impl->cellKeys.get() : nullptr;
}

void ZoviraGame::zoomCamera(float amount) {
    if (CellStageWorld* world = getCellStage())
        world->GetMicrobeCameraSystem().changeCameraOffset(amount);
}

void ZoviraGame::updateBackgroundPosition(float height) {
    if (!impl || impl->backgroundObject.isDestroyed())
        return;
    // The background moves further down the z axis as the height grows: height 0 gives -15 and
    // height 10 gives -25.
    impl->backgroundObject->setPosition(bs::Vector3(0.0f, 0.0f, -15.0f - height));
}

// Returns false only for an InvalidArgument from the Implementation's constructor, which it logs.
// A missing key configuration and other exceptions go to the caller.
bool ZoviraGame::createImpl() {
    Korvanesh::AppDef* definition = GetDefinition();
    Korvanesh::KeyConfiguration* keys = definition ? definition->GetKeyConfiguration() : nullptr;
    if (!keys)
        throw Korvanesh::InvalidState("ZoviraGame: createImpl: the application has no key "
                                      "configuration");

    try {
        impl = std::make_unique<Implementation>(*keys);
    } catch (const Korvanesh::InvalidArgument& e) {
        Logger::Log().Error("ZoviraGame: loading configuration data failed: ");
        e.PrintToLog();
        return false;
    }
    return true;
}

void ZoviraGame::setCellStage(std::shared_ptr<CellStageWorld> world) {
    if (!impl)
        throw Korvanesh::InvalidState("ZoviraGame: setCellStage: the game has no Implementation");
    // The place must be chosen before the move below, which leaves world empty and would make this
    // pick Menu every time. A null world means a return to the menu.
    impl->place = world ? GamePlace::CellStage : GamePlace::Menu;
    impl->cellStage = std::move(world);
}

// The result points into impl, so it must not be kept beyond EnginePreShutdown.
PlayerData* runningPlayerData() {
    ZoviraGame* game = ZoviraGame::Get();
    return game && game->impl ? &game->impl->playerData : nullptr;
}

// ------------------------------------ //
// The engine's hooks

bool ZoviraGame::InitLoadCustomScriptTypes(Korvanesh::asIScriptEngine* engine) {
    return registerZoviraScriptTypes(engine);
}

// Each stage needs the one before it, as setup functions need a loaded module, so a failed stage
// marks the game as closing and skips the rest.
void ZoviraGame::CustomizeEnginePostLoad() {
    if (!createImpl()) {
        MarkAsClosing();
        return;
    }

    if (!loadScriptsAndConfigs()) {
        Logger::Log().Error("Failed to load init data, quitting");
        MarkAsClosing();
        return;
    }

    if (!runSetupScripts()) {
        Logger::Log().Error("ZoviraGame: failed to run setup script functions");
        MarkAsClosing();
        return;
    }

    // Set before the GUI check, so it also becomes true when the engine runs without graphics.
    scriptsReady = true;

    Korvanesh::Engine* engine = GetEngine();
    if (engine->GetNoGui())
        return;

    Korvanesh::Window* window = engine->GetWindowEntity();
    if (!window)
        throw Korvanesh::InvalidState("ZoviraGame: the engine has graphics but no main window");

    Korvanesh::InputController* controller = window->GetInputController();
    // The receivers live in impl, which createImpl made above. cellKeys is the same object that
    // getPlayerMicrobeControl returns.
    controller->LinkReceiver(impl->globalKeys);
    controller->LinkReceiver(impl->menuKeyPresses);
    controller->LinkReceiver(impl->cellKeys);
    controller->LinkReceiver(impl->microbeEditorKeys);

    if (!window->GetGui()->LoadGUIFile(GUI_FILE, false)) {
        Logger::Log().Error("Zovira: failed to load the main menu gui, quitting");
        StartRelease();
    }
}

void ZoviraGame::EnginePreShutdown() {
    // Scripts are released first, and outside the check of impl, because impl is empty when
    // createImpl failed.
    releaseScripts();

    if (impl) {
        impl->backgroundMesh.releaseRef();
        destroyBackground(impl->backgroundRenderable, impl->backgroundObject);
        destroyBackground(impl->editorBackgroundRenderable, impl->editorBackgroundObject);
        impl->backgroundMaterial.releaseRef();

        // Release ends the world's work, but the object stays alive until the garbage collection
        // below is over, so script objects freed there do not outlive its memory.
        if (impl->cellStage)
            impl->cellStage->Release();
    }

    if (Korvanesh::ScriptExecutor* executor = Korvanesh::ScriptExecutor::Get())
        executor->CollectGarbage();

    // The editor world goes with the Implementation
    if (impl) {
        // The stage world's reference is dropped ahead of the other members of impl.
        impl->cellStage.reset();
        impl.reset();
    }

    Logger::Log().Info("Zovira EnginePreShutdown ran");
}

Korvanesh::NETWORKED_TYPE ZoviraGame::GetProgramNetType() const {
    return Korvanesh::NETWORKED_TYPE::Client;
}

Korvanesh::NetworkInterface* ZoviraGame::_GetNetworkInterface() {
    // Created on the first request and then reused. The game owns it, so the returned pointer is
    // valid only until _ReleaseNetworkInterface; a later request makes a new one.
    if (!network)
        network = std::make_unique<ZoviraNetHandler>();
    return network.get();
}

void ZoviraGame::_ReleaseNetworkInterface() {
    network.reset();
}

} // namespace zovira
