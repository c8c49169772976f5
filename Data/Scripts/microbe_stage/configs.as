// Tuning values of the cell stage, and the ids of the compounds and processes that the scripts
// use, looked up by internal name when the module is set up

// The world ticks every 50 ms
const float TICK_SECONDS = 0.05f;

// Names under which the scripts register in a cell-stage world
const string MICROBE_COMPONENT = "MicrobeComponent";
const string MICROBE_SYSTEM = "MicrobeSystem";

const float HITPOINTS_PER_HEX = 10;
const double STORAGE_PER_HEX = 20;
const float MASS_PER_HEX = 0.7f;
const double ABSORPTION_PER_HEX = 1.5;

// Cells move this many units a second with the ATP to pay for it, and a third of it without
const float CELL_SPEED = 12;
const float CELL_SPEED_WITHOUT_ATP = 4;
// A cell that does not swim loses this part of its speed to the water every tick, and stops
// once it is slower than CELL_STOP_SPEED: from full speed it stops within about a second
const float CELL_SPEED_LOST_PER_TICK = 0.25f;
const float CELL_STOP_SPEED = 0.05f;
// ATP a second per hex of a moving cell
const double MOVEMENT_ATP_COST = 0.2;
// ATP a second per hex that every living cell spends; without it the cell starves
const double UPKEEP_ATP_COST = 0.05;
const float STARVING_DAMAGE_PER_SECOND = 2;

// Engulf mode: ATP a second per hex while it is on, the size ratio a cell needs over what it
// engulfs, and the damage a second that an engulfed cell takes (a cell has 10 hit points a hex,
// so it lasts a second for each of its hexes). An engulfed cell moves along with the cell that
// holds it and towards its middle, at a speed of this many times its distance from it a second.
const double ENGULF_ATP_COST = 0.5;
const float ENGULF_SIZE_RATIO = 1.5f;
const float ENGULF_DAMAGE_PER_SECOND = 10;
const float ENGULF_PULL_PER_SECOND = 5;

// Toxin shots
const double TOXIN_COST = 1;
const float TOXIN_DAMAGE = 15;
const float TOXIN_SPEED = 30;
const int TOXIN_LIFETIME_MS = 2000;
const float TOXIN_RADIUS = 0.5f;
const float TOXIN_MASS = 0.1f;

// Healing from a floating organelle that a cell picks up
const float FLOATING_ORGANELLE_HEAL = 5;

// Wild cells, chunks and clouds spawn within this distance of the player, and spawned cells and
// chunks go once they are further away. The camera comes to rest 40 units above the player's
// cell, from where it shows 40 units to each side and 22.5 up and down, 46 to the corners, so
// things appear just outside the view and come into it as the player swims.
const double SPAWN_RADIUS = 55;
// A new game places nothing this close to the player's starting cell: a cell's membrane reaches
// about 3 units from its middle, so cells placed here keep clear of the player's
const float START_CLEARANCE = 7;
// A new game places a wild cell on either side of the player's starting cell, no further away
// than this and at most this many radians off the horizontal: the camera starts 15 units above
// the cell, where it shows 15 units to each side and 8.4 up and down, so the first view shows
// them whole
const float START_NEIGHBOUR_DISTANCE = 11;
const float START_NEIGHBOUR_TILT = 0.44f;
// A spawned cloud's amount is split into this many puffs, each up to CLOUD_PUFF_SPREAD units from
// the spawn point on each axis
const int CLOUD_PUFFS = 5;
const float CLOUD_PUFF_SPREAD = 4;

const string STARTING_BIOME = "shallowShelf";

// Chunks are drawn as this flat polygon, scaled to their radius, with this shader; a chunk that
// holds no compounds to colour it has this colour
const string CHUNK_MESH = "chunk.fbx";
const string CHUNK_SHADER = "chunk.bsl";
const Float4 CHUNK_PLAIN_COLOUR = Float4(0.8f, 0.76f, 0.62f, 1);

CompoundId atpId;
CompoundId toxinId;

BioProcessId glycolysisId;
BioProcessId respirationId;
BioProcessId chemosynthesisId;
BioProcessId ironOxidationId;
BioProcessId toxinSynthesisId;

bool processesReady = false;

CompoundId compoundIdByName(const string &in internalName)
{
    return uint16(SimulationParameters::compoundRegistry().getTypeId(internalName));
}

BioProcessId processIdByName(const string &in internalName)
{
    return uint16(SimulationParameters::bioProcessRegistry().getTypeId(internalName));
}

int startingBiomeId()
{
    return int(SimulationParameters::biomeRegistry().getTypeId(STARTING_BIOME));
}
