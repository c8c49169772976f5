// What the spawn system makes around the player: wild cells of the starting species, the chunks
// of the world's biome and clouds of the compounds dissolved in it. A new game also finds the
// ground around the player's start filled with them once, at the same densities, and two wild
// cells close to the player's cell, where the first view shows them.

// Spawns cells of one species
class CellSpawner {
    CellSpawner(const string &in species)
    {
        speciesName = species;
    }

    ObjectID spawn(CellStageWorld@ world, Float3 position)
    {
        return spawnMicrobe(world, position, speciesName, false);
    }

    string speciesName;
}

// Spawns chunks of one kind of the biome
class ChunkSpawner {
    ChunkSpawner(int biome, uint64 chunk)
    {
        biomeId = biome;
        chunkId = chunk;
    }

    ObjectID spawn(CellStageWorld@ world, Float3 position)
    {
        return spawnChunkOfKind(world, position, biomeId, chunkId);
    }

    int biomeId;
    uint64 chunkId;
}

// A chunk of the kind with that number in the biome
ObjectID spawnChunkOfKind(CellStageWorld@ world, const Float3 &in position, int biomeId,
    uint64 chunkId)
{
    const Biome@ biome = SimulationParameters::biomeRegistry().getTypeData(uint64(biomeId));
    return spawnChunk(world, position, biome.getChunk(chunkId));
}

// Spawns clouds of one compound: the amount in a few puffs close together, which the water then
// spreads. A cloud is no entity, so the spawn system gets nothing to despawn.
class CloudSpawner {
    CloudSpawner(CompoundId cloudCompound, double cloudAmount)
    {
        compound = cloudCompound;
        amount = cloudAmount;
    }

    ObjectID spawn(CellStageWorld@ world, Float3 position)
    {
        Random@ random = GetEngine().GetRandom();
        CompoundCloudSystem@ clouds = world.GetCompoundCloudSystem();
        float puff = float(amount / CLOUD_PUFFS);
        for (int i = 0; i < CLOUD_PUFFS; ++i) {
            Float3 offset(random.GetFloat(-CLOUD_PUFF_SPREAD, CLOUD_PUFF_SPREAD), 0,
                random.GetFloat(-CLOUD_PUFF_SPREAD, CLOUD_PUFF_SPREAD));
            clouds.addCloud(compound, puff, position + offset);
        }
        return NULL_OBJECT;
    }

    CompoundId compound;
    double amount;
}

// One kind of thing that spawns: its factory and how many spawn per square unit
class SpawnKind {
    SpawnKind(SpawnFactoryFunc@ spawnFactory, double spawnDensity)
    {
        @factory = spawnFactory;
        density = spawnDensity;
    }

    SpawnFactoryFunc@ factory;
    double density;
}

// The starting species, the biome's chunks and the clouds of the compounds it holds in clouds
array<SpawnKind@>@ spawnKinds(int biomeId)
{
    array<SpawnKind@> kinds;
    for (uint i = 0; i < speciesTemplates.length(); ++i) {
        CellSpawner cells(speciesTemplates[i].name);
        kinds.insertLast(SpawnKind(SpawnFactoryFunc(cells.spawn),
            speciesTemplates[i].spawnDensity));
    }

    const Biome@ biome = SimulationParameters::biomeRegistry().getTypeData(uint64(biomeId));
    array<uint64>@ chunks = biome.getChunkKeys();
    for (uint i = 0; i < chunks.length(); ++i) {
        ChunkSpawner chunk(biomeId, chunks[i]);
        kinds.insertLast(SpawnKind(SpawnFactoryFunc(chunk.spawn),
            biome.getChunk(chunks[i]).density));
    }

    TJsonRegistryCompound@ registry = SimulationParameters::compoundRegistry();
    array<uint64>@ compounds = biome.getCompoundKeys();
    for (uint i = 0; i < compounds.length(); ++i) {
        const BiomeCompoundData@ dissolved = biome.getCompound(compounds[i]);
        if (!registry.getTypeData(compounds[i]).isCloud || dissolved.amount == 0)
            continue;
        CloudSpawner cloud(uint16(compounds[i]), double(dissolved.amount));
        kinds.insertLast(SpawnKind(SpawnFactoryFunc(cloud.spawn), dissolved.density));
    }
    return kinds;
}

// A spawn type for each kind of the biome
void addSpawnTypes(CellStageWorld@ world, int biomeId)
{
    SpawnSystem@ spawner = world.GetSpawnSystem();
    array<SpawnKind@>@ kinds = spawnKinds(biomeId);
    for (uint i = 0; i < kinds.length(); ++i)
        spawner.addSpawnType(kinds[i].factory, kinds[i].density, SPAWN_RADIUS);
}

// Fills the spawn disc around the centre with each kind of the biome at its density, as the
// spawn system fills the ground that the player newly comes near, and marks what it made for the
// spawn system to remove once the player has left it behind. Nothing is placed within
// START_CLEARANCE of the centre, where the player's cell is.
void fillSpawnArea(CellStageWorld@ world, int biomeId, const Float3 &in centre)
{
    Random@ random = GetEngine().GetRandom();
    const double area = PI * (SPAWN_RADIUS * SPAWN_RADIUS - START_CLEARANCE * START_CLEARANCE);
    array<SpawnKind@>@ kinds = spawnKinds(biomeId);
    for (uint i = 0; i < kinds.length(); ++i) {
        // The expected count, its fraction settled by a draw
        double expected = kinds[i].density * area;
        int count = int(expected);
        if (random.GetFloat(0, 1) < expected - count)
            ++count;

        for (int made = 0; made < count; ++made) {
            // Evenly over the ring between the clearance and the spawn radius
            float angle = random.GetFloat(0, 2 * PI);
            float distance = sqrt(random.GetFloat(START_CLEARANCE * START_CLEARANCE,
                float(SPAWN_RADIUS * SPAWN_RADIUS)));
            spawnMarked(world, kinds[i].factory, centre + Float3(cos(angle), 0, sin(angle)) *
                distance);
        }
    }
}

// Places a wild cell on either side of the centre, left and right of it on the screen, each
// between START_CLEARANCE and START_NEIGHBOUR_DISTANCE away and at most START_NEIGHBOUR_TILT off
// the horizontal, of a species drawn by the species' spawn densities, and marks them as the
// spawn system marks what it makes
void placeStartNeighbours(CellStageWorld@ world, const Float3 &in centre)
{
    double densities = 0;
    for (uint i = 0; i < speciesTemplates.length(); ++i)
        densities += speciesTemplates[i].spawnDensity;
    if (densities <= 0)
        return;

    Random@ random = GetEngine().GetRandom();
    for (int side = 0; side < 2; ++side) {
        // The species whose share of the densities the draw falls in
        double draw = random.GetFloat(0, 1) * densities;
        uint species = 0;
        while (species + 1 < speciesTemplates.length() &&
            draw >= speciesTemplates[species].spawnDensity) {
            draw -= speciesTemplates[species].spawnDensity;
            ++species;
        }

        float angle = side * PI + random.GetFloat(-START_NEIGHBOUR_TILT, START_NEIGHBOUR_TILT);
        float distance = random.GetFloat(START_CLEARANCE, START_NEIGHBOUR_DISTANCE);
        CellSpawner cells(speciesTemplates[species].name);
        spawnMarked(world, SpawnFactoryFunc(cells.spawn), centre + Float3(cos(angle), 0,
            sin(angle)) * distance);
    }
}

// Makes an entity with the factory and marks it for the spawn system to remove once the player
// has left it behind
void spawnMarked(CellStageWorld@ world, SpawnFactoryFunc@ factory, const Float3 &in position)
{
    ObjectID entity = factory(world, position);
    if (entity != NULL_OBJECT)
        world.Create_SpawnedComponent(entity, SPAWN_RADIUS * SPAWN_RADIUS);
}

// A chunk: it holds the compounds of its kind and vents them when its kind does, a cell in engulf
// mode can swallow it, and a chunk that damages hurts the cells that touch it. With graphics it
// is drawn as a flat polygon that covers its body, in the colour of what it holds; where chunks
// cannot be drawn none is made, so that no unseen body is in a cell's way.
// Returns NULL_OBJECT when nothing was made
ObjectID spawnChunk(CellStageWorld@ world, const Float3 &in position, const ChunkData@ chunk)
{
    ChunkMaterial@ look = null;
    if (IsInGraphicalMode()) {
        @look = chunkMaterial(chunkColour(chunk));
        if (look is null)
            return NULL_OBJECT;
    }

    ObjectID entity = world.CreateEntity();
    Position@ chunkPosition = world.Create_Position(entity, position, Float4::IdentityQuaternion);

    RenderNode@ node = world.Create_RenderNode(entity);
    if (look !is null) {
        node.Scale = Float3(float(chunk.radius), 1, float(chunk.radius));
        node.Marked = true;
        world.Create_Model(entity, CHUNK_MESH, look.material);
    }

    CompoundBagComponent@ bag = world.Create_CompoundBagComponent(entity);
    array<uint64>@ compounds = chunk.getCompoundKeys();
    double total = 0;
    for (uint i = 0; i < compounds.length(); ++i) {
        double amount = chunk.getCompound(compounds[i]).amount;
        bag.setCompound(uint16(compounds[i]), amount);
        total += amount;
    }
    bag.storageSpace = total;

    if (chunk.ventAmount > 0) {
        CompoundVenterComponent@ venter = world.Create_CompoundVenterComponent(entity);
        venter.setVentAmount(float(chunk.ventAmount));
        venter.setDoDissolve(chunk.dissolves);
    }

    world.Create_EngulfableComponent(entity).setSize(float(chunk.size));

    if (chunk.damages > 0) {
        DamageOnTouchComponent@ damage = world.Create_DamageOnTouchComponent(entity);
        damage.setDamage(chunk.damages);
        damage.setDeletes(chunk.deleteOnTouch);
    }

    PhysicalWorld@ physics = world.GetPhysicalWorld();
    if (physics !is null) {
        string material = chunk.damages > 0 ? "chunkDamageMaterial" : "engulfableMaterial";
        PhysicsBody@ body = world.Create_Physics(entity, chunkPosition).CreatePhysicsBody(physics,
            physics.CreateSphere(float(chunk.radius)), float(chunk.mass),
            world.GetPhysicalMaterial(material));
        body.ConstraintMovementAxises();
    }

    return entity;
}

// The colour of a chunk: the colours of the compounds it holds mixed by their amounts, opaque; a
// chunk that holds nothing has CHUNK_PLAIN_COLOUR
Float4 chunkColour(const ChunkData@ chunk)
{
    TJsonRegistryCompound@ registry = SimulationParameters::compoundRegistry();
    array<uint64>@ compounds = chunk.getCompoundKeys();
    Float4 mixed(0, 0, 0, 0);
    double total = 0;
    for (uint i = 0; i < compounds.length(); ++i) {
        double amount = chunk.getCompound(compounds[i]).amount;
        mixed = mixed + registry.getTypeData(compounds[i]).colour * float(amount);
        total += amount;
    }
    if (total <= 0)
        return CHUNK_PLAIN_COLOUR;

    mixed = mixed * float(1 / total);
    mixed.W = 1;
    return mixed;
}

// The material that draws chunks in one colour
class ChunkMaterial {
    bs::HMaterial material;
}

// The materials made so far, by their colour as text
dictionary chunkMaterials;
// The chunks' shader could not be loaded (said once); no chunk is made then
bool chunkShaderMissing = false;

// The material of chunks of the colour, made once; null when the chunks' shader cannot be loaded
ChunkMaterial@ chunkMaterial(const Float4 &in colour)
{
    const string key = colour.X + " " + colour.Y + " " + colour.Z;
    ChunkMaterial@ made;
    if (chunkMaterials.get(key, @made))
        return made;
    if (chunkShaderMissing)
        return null;

    @made = ChunkMaterial();
    try {
        made.material = bs::HMaterial(bs::HShader(CHUNK_SHADER));
    } catch {
        chunkShaderMissing = true;
        LOG_ERROR("Chunks cannot be drawn without their shader " + CHUNK_SHADER +
            ", so none are spawned");
        return null;
    }
    made.material.setVec4("gTint", bs::Vector4(colour.X, colour.Y, colour.Z, 1));
    chunkMaterials.set(key, @made);
    return made;
}
