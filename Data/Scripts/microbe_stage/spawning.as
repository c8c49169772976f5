// What the spawn system makes around the player: wild cells of the starting species and the
// chunks of the world's biome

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
        const Biome@ biome = SimulationParameters::biomeRegistry().getTypeData(uint64(biomeId));
        return spawnChunk(world, position, biome.getChunk(chunkId));
    }

    int biomeId;
    uint64 chunkId;
}

// A spawn type for each starting species and for each chunk of the biome
void addSpawnTypes(CellStageWorld@ world, int biomeId)
{
    SpawnSystem@ spawner = world.GetSpawnSystem();

    for (uint i = 0; i < speciesTemplates.length(); ++i) {
        CellSpawner cells(speciesTemplates[i].name);
        spawner.addSpawnType(SpawnFactoryFunc(cells.spawn), speciesTemplates[i].spawnDensity,
            SPAWN_RADIUS);
    }

    const Biome@ biome = SimulationParameters::biomeRegistry().getTypeData(uint64(biomeId));
    array<uint64>@ chunks = biome.getChunkKeys();
    for (uint i = 0; i < chunks.length(); ++i) {
        ChunkSpawner chunk(biomeId, chunks[i]);
        spawner.addSpawnType(SpawnFactoryFunc(chunk.spawn), biome.getChunk(chunks[i]).density,
            SPAWN_RADIUS);
    }
}

// A chunk: it holds the compounds of its kind and vents them when its kind does, a cell in engulf
// mode can swallow it, and a chunk that damages hurts the cells that touch it
ObjectID spawnChunk(CellStageWorld@ world, const Float3 &in position, const ChunkData@ chunk)
{
    ObjectID entity = world.CreateEntity();
    Position@ chunkPosition = world.Create_Position(entity, position, Float4::IdentityQuaternion);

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
