// The player's controls, which the game hands over every tick, and the engulf mode and toxin
// shots that any cell can use

// Sets where the cell swims (unit length or zero) and the point it faces; the MicrobeSystem
// moves it
void applyCellMovementControl(CellStageWorld@ world, ObjectID entity, const Float3 &in movement,
    const Float3 &in lookPosition)
{
    if (world is null)
        return;

    // The cell may have died since the game picked it
    MicrobeComponent@ microbe = getMicrobe(world, entity);
    if (microbe is null || microbe.dead)
        return;

    microbe.movementDirection = movement;
    microbe.facingTargetPoint = lookPosition;
}

// Turns engulf mode on or off
void applyEngulfMode(CellStageWorld@ world, ObjectID entity)
{
    if (world is null)
        return;

    MicrobeComponent@ microbe = getMicrobe(world, entity);
    if (microbe !is null && !microbe.dead)
        setEngulfMode(world, entity, !microbe.engulfMode, "asked for");
}

void playerShootToxin(CellStageWorld@ world, ObjectID entity)
{
    if (world !is null)
        shootToxin(world, entity);
}

// A cell in engulf mode swallows what it touches that is small enough, and shows it with a paler
// membrane. The log says each change and why it came.
void setEngulfMode(CellStageWorld@ world, ObjectID entity, bool on, const string &in why)
{
    MicrobeComponent@ microbe = getMicrobe(world, entity);
    if (microbe.engulfMode == on)
        return;
    microbe.engulfMode = on;
    LOG_INFO("Engulf mode " + (on ? "on" : "off") + " for " +
        (microbe.isPlayerMicrobe ? "the player's cell" : "a cell of " + microbe.speciesName) +
        ": " + why);

    Float4 colour = findSpeciesColour(world, microbe.speciesName);
    if (on)
        colour = colour * 0.5f + Float4(0.5f, 0.5f, 0.5f, 0.5f);
    world.GetComponent_MembraneComponent(entity).setColour(colour);
}

Float4 findSpeciesColour(CellStageWorld@ world, const string &in speciesName)
{
    SpeciesComponent@ species = findSpecies(world, speciesName);
    return species is null ? Float4(1, 1, 1, 1) : species.colour;
}

// Fires one dose of toxin towards the point the cell faces; nothing without the toxin for it.
// The shot lives for a while and hurts cells of other species that it hits.
void shootToxin(CellStageWorld@ world, ObjectID entity)
{
    MicrobeComponent@ microbe = getMicrobe(world, entity);
    if (microbe is null || microbe.dead)
        return;

    CompoundBagComponent@ bag = world.GetComponent_CompoundBagComponent(entity);
    if (bag.getCompoundAmount(toxinId) < TOXIN_COST)
        return;
    bag.takeCompound(toxinId, TOXIN_COST);

    Float3 cellPosition = world.GetComponent_Position(entity)._Position;
    Float3 direction = microbe.facingTargetPoint - cellPosition;
    direction.Y = 0;
    direction = direction.LengthSquared() > 0 ? direction.Normalize() : Float3(0, 0, -1);

    ObjectID agent = world.CreateEntity();
    Position@ agentPosition = world.Create_Position(agent,
        cellPosition + direction * (microbe.radius + TOXIN_RADIUS * 2),
        Float4::IdentityQuaternion);

    AgentProperties@ properties = world.Create_AgentProperties(agent);
    properties.setSpeciesName(microbe.speciesName);
    properties.setParentEntity(entity);
    properties.setAgentType(SimulationParameters::compoundRegistry().getInternalName(toxinId));
    world.Create_TimedLifeComponent(agent, TOXIN_LIFETIME_MS);

    PhysicalWorld@ physics = world.GetPhysicalWorld();
    if (physics !is null) {
        PhysicsBody@ body = world.Create_Physics(agent, agentPosition).CreatePhysicsBody(physics,
            physics.CreateSphere(TOXIN_RADIUS), TOXIN_MASS,
            world.GetPhysicalMaterial("agentCollision"));
        body.ConstraintMovementAxises();
        body.SetVelocity(direction * TOXIN_SPEED);
    }
}
