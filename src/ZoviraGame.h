#pragma once
// The game's application object
#include "zovira_common.h"

#include "Application/ClientApplication.h"
#include "Common/ErrorReporter.h"
#include "Common/ThreadSafe.h"
#include "Entities/EntityCommon.h"
#include "GUI/GuiLayer.h"
#include "GUI/PageLog.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace Korvanesh {
class GameWorld;
class KeyConfiguration;
class StandardWorld;
} // namespace Korvanesh

namespace zovira {

class CellStageWorld;
class ZoviraNetHandler;
class ZoviraWorldFactory;
class PlayerData;
class PlayerMicrobeControl;

//! The player data of the current game once it has made its Implementation; null before that
//! and without a game. The simulation systems read the player through it.
PlayerData* runningPlayerData();

//! Where the game is: what the main window shows and which input receivers are on
enum class GamePlace { Menu, CellStage, Editor };

//! The game's application: the client application that the engine drives, with the game's
//! private state (its Implementation). One exists at a time (Get).
//!
//! The engine asks it for the game's script types while it starts; the host program calls
//! CustomizeEnginePostLoad once the engine has started, which loads the game's data, module and
//! page; the engine's orderly close calls EnginePreShutdown, which releases them.
class ZoviraGame : public Korvanesh::ClientApplication, public ZoviraCommon {
public:
    //! Creates and owns its engine; enables the cheats of a development build and raises the
    //! limit of open files to 2048
    ZoviraGame();
    //! For a host that made the engine itself: no cheats, the open-file limit untouched
    explicit ZoviraGame(Korvanesh::Engine* engine);
    ~ZoviraGame() override;

    //! The current game application, null when none exists
    static ZoviraGame* Get();

    //! "Zovira " followed by the game's version
    static std::string getVersionText();

    //! Binds the game's controls to their default keys in the key configuration, each only when
    //! the configuration lacks it; the shape of KeyConfiguration's fill callback
    //! \param guard the configuration's held lock
    static void addDefaultKeyBindings(Korvanesh::Lock& guard,
                                      Korvanesh::KeyConfiguration* keyconfigobj);

    //! The player's data
    //! \exception Korvanesh::InvalidState when the game has no Implementation (createImpl has
    //! not run), and so is not running
    PlayerData& playerData();

    bool areCheatsEnabled() const { return cheatsEnabled; }

    //! The cell-stage world of the current game; null before a game starts
    CellStageWorld* getCellStage();

    //! The player cell's key handler; null before createImpl
    PlayerMicrobeControl* getPlayerMicrobeControl();

    //! Moves the cell-stage camera's height by the amount, kept within [4, 80]; nothing without
    //! a cell-stage world
    void zoomCamera(float amount);

    //! Keeps the cell-stage background below a camera at that height; nothing while there is no
    //! background
    void updateBackgroundPosition(float height);

    // ------------------------------------ //
    // The game flow: the menu, the cell stage and the editor. Main thread only.
    //
    // Pages, scripts and the console call these at any time, also while the screen changes: an
    // operation that does not apply where the game is (the editor entered from the menu, a second
    // new game asked for while one is being set up) logs one line saying so and changes nothing.
    // Those lines are rate-limited, since a page can ask as often as it likes.

    //! Where the game is; the menu before the game has started
    GamePlace getPlace() const;

    //! Starts, or restarts, the cell stage, from any place. Before the scripts are ready it waits
    //! for the next tick, again and again until they are.
    void startNewGame();
    //! Enters the microbe editor, made on the first visit, from the cell stage
    void editorButtonClicked();
    //! Returns from the editor to the cell stage
    void finishEditingClicked();
    //! Goes to the menu from any place (in the menu it only tells the page again); a network
    //! game is left and its world released, also one being joined from the menu
    void exitToMenu();
    //! Asks the module to kill the player's cell, on the cell stage
    void killPlayerCellClicked();
    //! Tells the game's page which place is shown ("ExitedToMenu", "MicrobeStageEnteredClient" or
    //! "MicrobeEditorEntered"): a page that loads while a game runs, the first one or one loaded
    //! again after its web process ended, starts on its main menu
    void sendScreenToPage();
    //! No save format exists: starts a new game
    void loadSaveGame(const std::string& saveFile);
    //! No save format exists: writes nothing and logs a warning that says so
    void saveGame(const std::string& saveFile);
    //! \exception Korvanesh::InvalidState "no material yet" before the background is made
    void setBackgroundMaterial(const std::string& material);
    //! Makes the background resources and objects that are missing
    void createBackgroundPlane();

    // ------------------------------------ //
    // The game as a network client. Main thread only.

    //! Connects to the address ("host:port") and starts joining the server
    //! \exception Korvanesh::InvalidState when the engine gave the game's network client no
    //! network handler
    void connectToServer(const std::string& address);
    //! Leaves the server and its world
    //! \param quiet hides the connection status instead of showing the reason
    void disconnectFromServer(bool quiet, const std::string& reason);
    //! Plays in the world the server sent. A world that is no cell stage is destroyed and the
    //! server left.
    void onServerWorldReceived(std::shared_ptr<Korvanesh::GameWorld> world);
    //! Picks the player's cell from the entities under our local control
    void updateLocalPlayerEntity();
    //! Lets the module set up a cell that the server sent
    void doSpawnCellFromServerReceivedComponents(Korvanesh::ObjectID id);

    //! Runs a startNewGame that waits for the scripts, once per tick until they are ready
    void Tick(int mspassed) override;
    //! Registers the game's script interface on the script engine
    [[nodiscard]] bool InitLoadCustomScriptTypes(Korvanesh::asIScriptEngine* engine) override;
    //! The game's start: makes the Implementation, loads the data and the module and runs its
    //! setup functions, then, with graphics, links the input receivers to the main window and
    //! loads the game's page. A step that fails marks the application as closing (a missing
    //! page starts its release at once).
    void CustomizeEnginePostLoad() override;
    //! The game's release: the module, the background's renderer resources, the cell-stage
    //! world and the Implementation. Without an Implementation only the module goes.
    void EnginePreShutdown() override;
    Korvanesh::NETWORKED_TYPE GetProgramNetType() const override;

protected:
    //! Makes a new Implementation with the player's data and the input receivers, replacing any
    //! previous one. The application's definition with its key configuration must be set.
    //! \returns false, after logging why, when the key configuration lacks a control that a
    //! receiver reads; the previous Implementation then stays
    bool createImpl();

    //! The world that a started game plays in, on the cell stage; null for none, in the menu.
    //! The input receivers stay as they are.
    void setCellStage(std::shared_ptr<CellStageWorld> world);

    Korvanesh::NetworkInterface* _GetNetworkInterface() override;
    void _ReleaseNetworkInterface() override;

    //! Set once CustomizeEnginePostLoad has loaded the data and the module and run the setup
    //! functions
    bool scriptsReady = false;

    struct Implementation;
    //! The game's private state; null before createImpl
    Implementation* implementation() { return impl.get(); }

private:
    friend PlayerData* runningPlayerData();

    // Shared by the game flow and the network client

    //! A camera entity in the world looking straight down from (0, 15, 0), made its camera
    Korvanesh::ObjectID createStageCamera(Korvanesh::StandardWorld& world);
    //! The stage camera of the cell-stage world, kept as cameraEntity and followed by its camera
    //! system
    void createCellStageCamera();
    //! startNewGame's work once it applies: the cell-stage world made or cleared, shown and set
    //! up by the module, and the player spawned
    void setUpNewGame(Implementation& state);
    //! Shows the world on the main window, the window's own camera for an empty pointer; nothing
    //! without graphics
    void showOnMainWindow(const std::shared_ptr<Korvanesh::GameWorld>& world);
    //! The input mode of the main window's first GUI layer, when there is one
    void setPageInputMode(Korvanesh::GUI::INPUT_MODE mode);
    //! Hands a generic event without values to the engine's event handler, the page's among its
    //! listeners
    void sendGuiEvent(const std::string& name);
    //! The game's state when the operation applies where the game is: in one of the places and
    //! with no new game being set up. Null, after a line saying why, when it does not.
    Implementation* stateIn(const char* operation, std::initializer_list<GamePlace> places);
    //! Logs that the operation was refused and why
    void refuse(const char* operation, const std::string& reason);

    //! The game's network client; null until the engine first asks for it. First, so that it
    //! goes after the Implementation.
    std::unique_ptr<ZoviraNetHandler> network;
    //! The camera entity of the current cell-stage world; 0 until a game starts
    Korvanesh::ObjectID cameraEntity = Korvanesh::NULL_OBJECT;
    //! Only with the default constructor: the player-cell keys honour the cheat controls
    bool cheatsEnabled = false;
    //! startNewGame was called before the scripts were ready; Tick calls it again
    bool startNewGamePending = false;
    std::unique_ptr<Implementation> impl;
    //! Makes the game's worlds by type; one per process, so one game lives at a time
    std::unique_ptr<ZoviraWorldFactory> worldFactory;
    //! Refused operations: a page can ask for them as often as it likes, so they pass a page log,
    //! with a count of their own
    Korvanesh::RateLimitedReporter refusals{
        Korvanesh::GUI::MakePageLog("ZoviraGame: refused operations")};
    //! The lines of the operations that the page's buttons ask for and the game carries out: as
    //! many as a page log passes
    Korvanesh::RateLimitedReporter pageActions{
        Korvanesh::GUI::MakePageLog("ZoviraGame: page actions")};
};

} // namespace zovira
