#pragma once
// The game application's private state, shared by the files that make up the application
#include "ZoviraGame.h"

#include "general/key_handlers.h"
#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/player_microbe_control.h"

#include "bsf/Forward.h"
#include "bsf/Renderable.h"
#include "bsf/Scene.h"

#include <memory>

namespace zovira {

//! The game's private state
struct ZoviraGame::Implementation {
    //! \exception Korvanesh::InvalidArgument when the keys lack a control of a receiver
    explicit Implementation(Korvanesh::KeyConfiguration& keys)
        : globalKeys(std::make_shared<GlobalUtilityKeyHandler>(keys)),
          cellKeys(std::make_shared<PlayerMicrobeControl>(keys)),
          microbeEditorKeys(std::make_shared<MicrobeEditorKeyHandler>(keys)) {}

    //! Enables the input receivers of one place of the game
    void enableReceivers(bool menu, bool cell, bool editor) {
        menuKeyPresses->enabled = menu;
        cellKeys->enabled = cell;
        microbeEditorKeys->enabled = editor;
    }

    //! The game is in the place from now on, with that place's input receivers on
    void enterPlace(GamePlace entered) {
        place = entered;
        enableReceivers(entered == GamePlace::Menu, entered == GamePlace::CellStage,
                        entered == GamePlace::Editor);
    }

    GamePlace place = GamePlace::Menu;
    //! A new game is being set up: the game takes no other action meanwhile
    bool startingNewGame = false;

    PlayerData playerData{"player"};
    //! Empty until a game starts
    std::shared_ptr<CellStageWorld> cellStage;
    //! Empty until the editor is first entered
    std::shared_ptr<MicrobeEditorWorld> microbeEditor;

    // The background planes of the two stages share their mesh and material; all are empty
    // until a game makes them
    bs::HMesh backgroundMesh;
    bs::HMaterial backgroundMaterial;
    bs::HRenderable backgroundRenderable;
    bs::HSceneObject backgroundObject;
    bs::HRenderable editorBackgroundRenderable;
    bs::HSceneObject editorBackgroundObject;

    std::shared_ptr<MainMenuKeyPressListener> menuKeyPresses =
        std::make_shared<MainMenuKeyPressListener>();
    std::shared_ptr<GlobalUtilityKeyHandler> globalKeys;
    std::shared_ptr<PlayerMicrobeControl> cellKeys;
    std::shared_ptr<MicrobeEditorKeyHandler> microbeEditorKeys;
};

} // namespace zovira
