// The functions the game calls to set the stage up: once for the module, then for each world

// Looks up the compounds and processes that the scripts use
void setupProcesses()
{
    atpId = compoundIdByName("atp");
    toxinId = compoundIdByName("cytotoxin");

    glycolysisId = processIdByName("glycolysis");
    respirationId = processIdByName("respiration");
    chemosynthesisId = processIdByName("chemosynthesis");
    ironOxidationId = processIdByName("ironOxidation");
    toxinSynthesisId = processIdByName("toxinSynthesis");
    processesReady = true;
}

// Makes the organelle types with their processes, and the starting species built of them
void setupOrganelles()
{
    if (!processesReady) {
        LOG_ERROR("setupOrganelles: setupProcesses has not run");
        return;
    }

    organelleTypes.deleteAll();

    OrganelleType cytoplasm("cytoplasm");
    cytoplasm.addHex(0, 0);
    cytoplasm.addProcess(glycolysisId, 0.5);
    addOrganelleType(cytoplasm);

    OrganelleType mitochondrion("mitochondrion");
    mitochondrion.addHex(0, 0);
    mitochondrion.addHex(0, 1);
    mitochondrion.addProcess(respirationId, 1);
    addOrganelleType(mitochondrion);

    OrganelleType chemoplast("chemoplast");
    chemoplast.addHex(0, 0);
    chemoplast.addHex(0, 1);
    chemoplast.addProcess(chemosynthesisId, 1);
    addOrganelleType(chemoplast);

    OrganelleType rusticyanin("rusticyanin");
    rusticyanin.addHex(0, 0);
    rusticyanin.addProcess(ironOxidationId, 1);
    addOrganelleType(rusticyanin);

    OrganelleType toxinVacuole("toxinVacuole");
    toxinVacuole.addHex(0, 0);
    toxinVacuole.addProcess(toxinSynthesisId, 0.5);
    addOrganelleType(toxinVacuole);

    makeSpeciesTemplates();
}

// Registers the cells' component and system and the spawn types in a world that the game starts
// in, and gives it the starting species. A world that was set up before keeps its registrations;
// the game calls resetWorld for it.
void setupScriptsForWorld(CellStageWorld@ world)
{
    if (!registerMicrobeScripts(world))
        return;

    int biome = startingBiomeId();
    addSpawnTypes(world, biome);
    startInBiome(world, biome);
}

// A world joined on a server: the server spawns, so only the cells' component and system
void setupScriptsForWorld_Client(CellStageWorld@ world)
{
    registerMicrobeScripts(world);
}

// The game cleared a world that it set up before, for a new game: the starting species and
// biome again
void resetWorld(CellStageWorld@ world)
{
    if (world is null) {
        LOG_ERROR("resetWorld: no world");
        return;
    }

    startInBiome(world, startingBiomeId());
}

// The player's cell, of the player's species at the origin, and around it what the spawn system
// would have made there and a few wild cells close by, so that the player has something to meet
// from the start
void setupPlayer(CellStageWorld@ world)
{
    if (world is null) {
        LOG_ERROR("setupPlayer: no world");
        return;
    }

    ObjectID player = spawnPlayerMicrobe(world);
    if (player == NULL_OBJECT)
        return;
    Float3 start = world.GetComponent_Position(player)._Position;
    fillSpawnArea(world, startingBiomeId(), start);
    placeStartNeighbours(world, start);
}

// The editor edits the player's species
void onEditorEntry(MicrobeEditorWorld@ world)
{
    if (world is null) {
        LOG_ERROR("onEditorEntry: no world");
        return;
    }

    ObjectID entity = world.CreateEntity();
    fillSpecies(world.Create_SpeciesComponent(entity, PLAYER_SPECIES),
        speciesTemplate(PLAYER_SPECIES));
}

// Back from the editor the player's species is a generation older and the player's cell, having
// reproduced, is whole again
void onReturnFromEditor(CellStageWorld@ world)
{
    if (world is null) {
        LOG_ERROR("onReturnFromEditor: no world");
        return;
    }

    SpeciesComponent@ species = findSpecies(world, PLAYER_SPECIES);
    if (species !is null)
        ++species.generation;

    ObjectID player = findPlayerMicrobe(world);
    if (player != NULL_OBJECT)
        healMicrobe(world, player, getMicrobe(world, player).maxHitpoints);
}

// The player asked to die: the player's cell dies and a new one replaces it on the next tick.
// Nothing without a world.
void killPlayerCellClicked(CellStageWorld@ world)
{
    if (world is null)
        return;

    ObjectID player = findPlayerMicrobe(world);
    if (player != NULL_OBJECT)
        killMicrobe(world, player);
}

// A cell that the server sent: it gets its MicrobeComponent. Its species is the server's, which
// this world does not know.
void setupClientSideReceivedCell(CellStageWorld@ world, ObjectID entity)
{
    if (world is null) {
        LOG_ERROR("setupClientSideReceivedCell: no world");
        return;
    }

    ScriptComponentHolder@ holder = world.GetScriptComponentHolder(MICROBE_COMPONENT);
    if (holder is null) {
        LOG_ERROR("setupClientSideReceivedCell: the world has no " + MICROBE_COMPONENT);
        return;
    }
    if (holder.Find(entity) is null)
        holder.Create(entity);
}

// Registers MicrobeComponent and MicrobeSystem in the world
// Returns false, after logging, for no world; false without logging for a world that has them
bool registerMicrobeScripts(CellStageWorld@ world)
{
    if (world is null) {
        LOG_ERROR("microbe_stage: no world to set up");
        return false;
    }
    if (world.GetScriptComponentHolder(MICROBE_COMPONENT) !is null)
        return false;

    world.RegisterScriptComponentType(MICROBE_COMPONENT, @createMicrobeComponent);
    world.RegisterScriptSystem(MICROBE_SYSTEM, MicrobeSystem());
    return true;
}

void startInBiome(CellStageWorld@ world, int biome)
{
    world.GetProcessSystem().setProcessBiome(biome);
    addStartingSpecies(world);
}

// A new player cell at the origin. While a game runs it becomes the cell that the player
// controls, which the camera follows and which things spawn around.
ObjectID spawnPlayerMicrobe(CellStageWorld@ world)
{
    ObjectID cell = spawnMicrobe(world, Float3(0, 0, 0), PLAYER_SPECIES, true);

    ZoviraGame@ game = GetZoviraGame();
    if (game !is null)
        game.playerData().setActiveCreature(cell);
    return cell;
}

// The player's living cell; NULL_OBJECT when it has none
ObjectID findPlayerMicrobe(CellStageWorld@ world)
{
    ScriptComponentHolder@ holder = world.GetScriptComponentHolder(MICROBE_COMPONENT);
    if (holder is null)
        return NULL_OBJECT;

    array<ObjectID>@ cells = holder.GetIndex();
    for (uint i = 0; i < cells.length(); ++i) {
        MicrobeComponent@ microbe = cast<MicrobeComponent>(holder.Find(cells[i]));
        if (microbe.isPlayerMicrobe && !microbe.dead)
            return cells[i];
    }
    return NULL_OBJECT;
}
