#pragma once
// The game component type of MicrobeEditorWorld; the entry form is described in
// "generated/game_world_pattern.h"
#include "microbe_stage/lineage_component.h"

#include <string>

#define ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS(ENTRY, World)                                       \
    ENTRY(World, SpeciesComponent, 10005, "SpeciesComponent@", (const std::string& name), (name),  \
          DestroyOnRemoval(), NotReplicated(),                                                     \
          ScriptCreator("SpeciesComponent@ Create_SpeciesComponent(ObjectID id, "                  \
                        "const string &in name)"))
