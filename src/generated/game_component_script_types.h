#pragma once
// The script handle type of every game component type ("SpeciesComponent@"), named once for all
// the game's worlds by the list of the cell-stage world, which holds every type
#include "generated/cell_stage_world_components.h"
#include "generated/game_world_pattern.h"

ZOVIRA_WORLD_SCRIPT_TYPE_NAMES(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS, CellStageWorld)
