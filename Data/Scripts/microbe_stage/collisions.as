// What happens when cells touch other things. The game calls these from the physics step with
// the world and the two entities in the order the physics hands them over, so each finds out
// which of the two is the cell. Entities are only queued for destruction here, since the world
// is ticking.

// Which of the two entities is the cell and which the other thing; false when neither is a cell
bool findCell(CellStageWorld@ world, ObjectID first, ObjectID second, ObjectID &out cell,
    ObjectID &out other)
{
    cell = first;
    other = second;
    if (getMicrobe(world, first) !is null)
        return true;

    cell = second;
    other = first;
    return getMicrobe(world, second) !is null;
}

// Whether a toxin and a cell collide: a cell's own toxins and those of its species pass through
bool hitAgent(GameWorld@ gameWorld, ObjectID first, ObjectID second)
{
    CellStageWorld@ world = cast<CellStageWorld>(gameWorld);
    ObjectID cell;
    ObjectID other;
    if (world is null || !findCell(world, first, second, cell, other))
        return true;

    AgentProperties@ agent = world.GetComponent_AgentProperties(other);
    if (agent is null)
        return true;

    return agent.getParentEntity() != cell &&
        agent.getSpeciesName() != getMicrobe(world, cell).speciesName;
}

// A toxin hit a cell: the cell is hurt and the toxin is used up
void cellHitAgent(GameWorld@ gameWorld, ObjectID first, ObjectID second)
{
    CellStageWorld@ world = cast<CellStageWorld>(gameWorld);
    ObjectID cell;
    ObjectID other;
    if (world is null || !findCell(world, first, second, cell, other) ||
        world.GetComponent_AgentProperties(other) is null)
        return;

    damageMicrobe(world, cell, TOXIN_DAMAGE);
    world.QueueDestroyEntity(other);
}

// A chunk that damages hurt a cell; a chunk that deletes on touch goes
void cellHitDamageChunk(GameWorld@ gameWorld, ObjectID first, ObjectID second)
{
    CellStageWorld@ world = cast<CellStageWorld>(gameWorld);
    ObjectID cell;
    ObjectID other;
    if (world is null || !findCell(world, first, second, cell, other))
        return;

    DamageOnTouchComponent@ damage = world.GetComponent_DamageOnTouchComponent(other);
    if (damage is null)
        return;

    damageMicrobe(world, cell, float(damage.getDamage()));
    if (damage.getDeletes())
        world.QueueDestroyEntity(other);
}

// A cell in engulf mode swallows an engulfable thing small enough for it: it takes in what the
// thing holds and the thing goes
void cellHitEngulfable(GameWorld@ gameWorld, ObjectID first, ObjectID second)
{
    CellStageWorld@ world = cast<CellStageWorld>(gameWorld);
    ObjectID cell;
    ObjectID other;
    if (world is null || !findCell(world, first, second, cell, other))
        return;

    MicrobeComponent@ microbe = getMicrobe(world, cell);
    EngulfableComponent@ engulfable = world.GetComponent_EngulfableComponent(other);
    if (engulfable is null || !microbe.engulfMode ||
        !isLargeEnoughToEngulf(microbe.size, engulfable.getSize()))
        return;

    CompoundBagComponent@ eaten = world.GetComponent_CompoundBagComponent(other);
    if (eaten !is null) {
        CompoundBagComponent@ bag = world.GetComponent_CompoundBagComponent(cell);
        TJsonRegistryCompound@ registry = SimulationParameters::compoundRegistry();
        for (uint64 id = 0; id < registry.getSize(); ++id) {
            double amount = eaten.takeCompound(uint16(id), eaten.getCompoundAmount(uint16(id)));
            if (amount > 0)
                bag.giveCompound(uint16(id), amount);
        }
    }

    world.QueueDestroyEntity(other);
}

// A cell picked up a floating organelle: it heals and the organelle goes
void cellHitFloatingOrganelle(GameWorld@ gameWorld, ObjectID first, ObjectID second)
{
    CellStageWorld@ world = cast<CellStageWorld>(gameWorld);
    ObjectID cell;
    ObjectID other;
    if (world is null || !findCell(world, first, second, cell, other))
        return;

    healMicrobe(world, cell, FLOATING_ORGANELLE_HEAL);
    world.QueueDestroyEntity(other);
}

// Whether two cells collide: not when one can engulf the other, which it then holds (MicrobeSystem
// hurts and pulls the held cell)
bool beingEngulfed(GameWorld@ gameWorld, ObjectID first, ObjectID second)
{
    CellStageWorld@ world = cast<CellStageWorld>(gameWorld);
    if (world is null)
        return true;

    MicrobeComponent@ firstCell = getMicrobe(world, first);
    MicrobeComponent@ secondCell = getMicrobe(world, second);
    if (firstCell is null || secondCell is null)
        return true;

    if (canEngulf(firstCell, secondCell)) {
        secondCell.engulfedBy = first;
        return false;
    }
    if (canEngulf(secondCell, firstCell)) {
        firstCell.engulfedBy = second;
        return false;
    }
    return true;
}

bool canEngulf(MicrobeComponent@ engulfer, MicrobeComponent@ prey)
{
    return engulfer.engulfMode && !engulfer.dead && !prey.dead &&
        isLargeEnoughToEngulf(engulfer.size, prey.size);
}

// Whether a cell of the first size (in hexes) may engulf something of the second
bool isLargeEnoughToEngulf(float engulferSize, float size)
{
    return engulferSize >= size * ENGULF_SIZE_RATIO;
}

// Why a cell gives up engulfing in cellOnCellActualContact, as the log says it
const string TOO_LARGE_TO_ENGULF = "it touched a cell too large to engulf";

// Two cells bumped into each other: a cell in engulf mode that met one too big for it gives up
// engulfing
void cellOnCellActualContact(GameWorld@ gameWorld, ObjectID first, ObjectID second)
{
    CellStageWorld@ world = cast<CellStageWorld>(gameWorld);
    if (world is null)
        return;

    MicrobeComponent@ firstCell = getMicrobe(world, first);
    MicrobeComponent@ secondCell = getMicrobe(world, second);
    if (firstCell is null || secondCell is null)
        return;

    if (firstCell.engulfMode && !isLargeEnoughToEngulf(firstCell.size, secondCell.size))
        setEngulfMode(world, first, false, TOO_LARGE_TO_ENGULF);
    if (secondCell.engulfMode && !isLargeEnoughToEngulf(secondCell.size, firstCell.size))
        setEngulfMode(world, second, false, TOO_LARGE_TO_ENGULF);
}
