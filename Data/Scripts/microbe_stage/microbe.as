// Cells: the script component "MicrobeComponent" that every cell has, and making, hurting and
// killing cells

// The cell's own state. The game reads speciesName natively, so it stays the first property.
class MicrobeComponent : ScriptComponent {
    string speciesName;
    bool isPlayerMicrobe = false;
    bool dead = false;
    bool engulfMode = false;
    // Hexes covered by the cell's organelles
    float size = 0;
    float hitpoints = 0;
    float maxHitpoints = 0;
    // The radius of the cell's round body: at first that of its hexes, then as far as its
    // membrane reaches, which MicrobeSystem keeps it at
    float radius = 0;
    // The cell that holds this one to engulf it; NULL_OBJECT while none does
    ObjectID engulfedBy = NULL_OBJECT;
    // Where the cell swims (unit length or zero) and the point it faces
    Float3 movementDirection = Float3(0, 0, 0);
    Float3 facingTargetPoint = Float3(0, 0, 0);
}

ScriptComponent@ createMicrobeComponent(GameWorld@ world)
{
    return MicrobeComponent();
}

// The entity's MicrobeComponent; null for a world without cells or an entity that is no cell
MicrobeComponent@ getMicrobe(CellStageWorld@ world, ObjectID entity)
{
    ScriptComponentHolder@ holder = world.GetScriptComponentHolder(MICROBE_COMPONENT);
    if (holder is null)
        return null;
    return cast<MicrobeComponent>(holder.Find(entity));
}

// Makes a cell of the species at the position: its membrane, compounds and processes come from
// the species' organelles
// Returns NULL_OBJECT, after logging, when the world has no such species
ObjectID spawnMicrobe(CellStageWorld@ world, const Float3 &in position, const string &in speciesName,
    bool isPlayer)
{
    SpeciesComponent@ species = findSpecies(world, speciesName);
    if (species is null) {
        LOG_ERROR("spawnMicrobe: the world has no species called: " + speciesName);
        return NULL_OBJECT;
    }

    ObjectID entity = world.CreateEntity();
    Position@ cellPosition = world.Create_Position(entity, position, Float4::IdentityQuaternion);
    world.Create_RenderNode(entity);

    MembraneComponent@ membrane = world.Create_MembraneComponent(entity, species.speciesMembraneType);
    membrane.setColour(species.colour);
    CompoundBagComponent@ bag = world.Create_CompoundBagComponent(entity);
    ProcessorComponent@ processor = world.Create_ProcessorComponent(entity);

    float hexCount = 0;
    for (uint i = 0; i < species.organelles.length(); ++i) {
        PlacedOrganelle@ organelle = cast<PlacedOrganelle>(species.organelles[i]);
        array<Int2>@ hexes = organelle.coveredHexes();
        for (uint index = 0; index < hexes.length(); ++index) {
            Float3 point = Hex::axialToCartesian(hexes[index]);
            membrane.sendOrganelles(point.X, point.Z);
        }
        hexCount += float(hexes.length());

        for (uint process = 0; process < organelle.type.processes.length(); ++process) {
            BioProcessId id = organelle.type.processes[process];
            processor.setCapacity(id, processor.getCapacity(id) +
                organelle.type.capacities[process]);
        }
    }

    bag.storageSpace = hexCount * STORAGE_PER_HEX;
    array<string>@ compounds = species.avgCompoundAmounts.getKeys();
    for (uint i = 0; i < compounds.length(); ++i) {
        bag.setCompound(compoundIdByName(compounds[i]),
            double(species.avgCompoundAmounts[compounds[i]]));
    }

    CompoundAbsorberComponent@ absorber = world.Create_CompoundAbsorberComponent(entity);
    absorber.setAbsorbtionCapacity(hexCount * ABSORPTION_PER_HEX);
    TJsonRegistryCompound@ registry = SimulationParameters::compoundRegistry();
    for (uint64 id = 0; id < registry.getSize(); ++id) {
        const Compound@ compound = registry.getTypeData(id);
        if (compound.isCloud && compound.isUseful)
            absorber.setCanAbsorbCompound(uint16(id), true);
    }
    absorber.enable();

    world.Create_EngulfableComponent(entity).setSize(hexCount);

    MicrobeComponent@ microbe = cast<MicrobeComponent>(
        world.GetScriptComponentHolder(MICROBE_COMPONENT).Create(entity));
    microbe.speciesName = speciesName;
    microbe.isPlayerMicrobe = isPlayer;
    microbe.size = hexCount;
    microbe.maxHitpoints = hexCount * HITPOINTS_PER_HEX;
    microbe.hitpoints = microbe.maxHitpoints;
    microbe.radius = cellRadius(hexCount);

    PhysicalWorld@ physics = world.GetPhysicalWorld();
    if (physics !is null) {
        PhysicsBody@ body = world.Create_Physics(entity, cellPosition).CreatePhysicsBody(physics,
            physics.CreateSphere(microbe.radius), hexCount * MASS_PER_HEX,
            world.GetPhysicalMaterial("cell"));
        // Cells stay on the plane and turn only about the vertical
        body.ConstraintMovementAxises();
    }

    return entity;
}

// The radius of a round cell of that many hexes, which a new cell's body has until its
// membrane is built around its organelles
float cellRadius(float hexCount)
{
    return float(Hex::getHexSize()) * sqrt(hexCount);
}

void damageMicrobe(CellStageWorld@ world, ObjectID entity, float amount)
{
    MicrobeComponent@ microbe = getMicrobe(world, entity);
    if (microbe is null || microbe.dead)
        return;

    microbe.hitpoints = max(microbe.hitpoints - amount, 0.0f);
    world.GetComponent_MembraneComponent(entity).setHealthFraction(
        microbe.hitpoints / microbe.maxHitpoints);

    if (microbe.hitpoints <= 0)
        killMicrobe(world, entity);
}

void healMicrobe(CellStageWorld@ world, ObjectID entity, float amount)
{
    MicrobeComponent@ microbe = getMicrobe(world, entity);
    if (microbe is null || microbe.dead)
        return;

    microbe.hitpoints = min(microbe.hitpoints + amount, microbe.maxHitpoints);
    world.GetComponent_MembraneComponent(entity).setHealthFraction(
        microbe.hitpoints / microbe.maxHitpoints);
}

// The cell's cloud compounds return to the clouds where it dies and its entity is queued for
// destruction; a dead player cell is replaced on the next tick
void killMicrobe(CellStageWorld@ world, ObjectID entity)
{
    MicrobeComponent@ microbe = getMicrobe(world, entity);
    if (microbe is null || microbe.dead)
        return;
    microbe.dead = true;

    Float3 position = world.GetComponent_Position(entity)._Position;
    CompoundBagComponent@ bag = world.GetComponent_CompoundBagComponent(entity);
    TJsonRegistryCompound@ registry = SimulationParameters::compoundRegistry();
    for (uint64 id = 0; id < registry.getSize(); ++id) {
        if (!registry.getTypeData(id).isCloud)
            continue;
        double amount = bag.getCompoundAmount(uint16(id));
        if (amount > 0)
            world.GetCompoundCloudSystem().addCloud(uint16(id), float(amount), position);
    }

    world.QueueDestroyEntity(entity);

    if (microbe.isPlayerMicrobe)
        microbeSystem(world).playerDied();
}
