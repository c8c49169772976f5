// The species that a cell-stage world starts with. A species lives in a world as an entity with a
// SpeciesComponent; its cells name it in their MicrobeComponent.

const string PLAYER_SPECIES = "Celluma prima";

// A starting species: its names and looks, its organelles on the hex grid and the compounds its
// new cells get
class SpeciesTemplate {
    SpeciesTemplate(const string &in speciesName, const string &in speciesGenus,
        const string &in speciesEpithet, const Float4 &in speciesColour,
        MEMBRANE_TYPE speciesMembrane, double density)
    {
        name = speciesName;
        genus = speciesGenus;
        epithet = speciesEpithet;
        colour = speciesColour;
        membrane = speciesMembrane;
        spawnDensity = density;
    }

    void addOrganelle(const string &in typeName, const Int2 &in hex, uint rotation)
    {
        OrganelleType@ type = organelleType(typeName);
        if (type !is null)
            organelles.insertLast(PlacedOrganelle(type, hex, rotation));
    }

    string name;
    string genus;
    string epithet;
    Float4 colour;
    MEMBRANE_TYPE membrane;
    double spawnDensity;
    array<PlacedOrganelle@> organelles;
    // Compound internal name to the amount a new cell holds
    dictionary startingCompounds;
}

// Made by setupOrganelles, since species are built of organelles
array<SpeciesTemplate@> speciesTemplates;

void makeSpeciesTemplates()
{
    speciesTemplates.resize(0);

    SpeciesTemplate player(PLAYER_SPECIES, "Celluma", "prima", Float4(0.4f, 0.8f, 0.5f, 0.9f),
        MEMBRANE_TYPE::MEMBRANE, 2e-04);
    player.addOrganelle("cytoplasm", Int2(0, 0), 0);
    player.addOrganelle("mitochondrion", Int2(1, -1), 0);
    player.addOrganelle("toxinVacuole", Int2(-1, 0), 0);
    player.startingCompounds.set("atp", 30.0);
    player.startingCompounds.set("glucose", 15.0);
    speciesTemplates.insertLast(@player);

    SpeciesTemplate ironEater("Vitrea ferrata", "Vitrea", "ferrata", Float4(0.75f, 0.35f, 0.2f, 1),
        MEMBRANE_TYPE::DOUBLEMEMBRANE, 1.3e-04);
    // Small enough for a cell of the player's species to engulf
    ironEater.addOrganelle("cytoplasm", Int2(0, 0), 0);
    ironEater.addOrganelle("rusticyanin", Int2(0, 1), 0);
    ironEater.startingCompounds.set("atp", 20.0);
    ironEater.startingCompounds.set("iron", 10.0);
    speciesTemplates.insertLast(@ironEater);
}

SpeciesTemplate@ speciesTemplate(const string &in name)
{
    for (uint i = 0; i < speciesTemplates.length(); ++i) {
        if (speciesTemplates[i].name == name)
            return speciesTemplates[i];
    }
    return null;
}

// Writes the template into a species component of any world
void fillSpecies(SpeciesComponent@ species, SpeciesTemplate@ source)
{
    species.genus = source.genus;
    species.epithet = source.epithet;
    species.colour = source.colour;
    species.speciesMembraneType = source.membrane;
    species.population = 100;
    species.generation = 1;

    @species.organelles = array<SpeciesStoredOrganelleType@>();
    for (uint i = 0; i < source.organelles.length(); ++i)
        species.organelles.insertLast(source.organelles[i]);

    @species.avgCompoundAmounts = dictionary();
    array<string>@ compounds = source.startingCompounds.getKeys();
    for (uint i = 0; i < compounds.length(); ++i)
        species.avgCompoundAmounts.set(compounds[i], double(source.startingCompounds[compounds[i]]));
}

// Gives the world an entity for each starting species that it does not have yet
void addStartingSpecies(CellStageWorld@ world)
{
    for (uint i = 0; i < speciesTemplates.length(); ++i) {
        SpeciesTemplate@ source = speciesTemplates[i];
        if (findSpeciesEntityByName(world, source.name) != NULL_OBJECT)
            continue;

        ObjectID entity = world.CreateEntity();
        fillSpecies(world.Create_SpeciesComponent(entity, source.name), source);
    }
}

SpeciesComponent@ findSpecies(CellStageWorld@ world, const string &in name)
{
    ObjectID entity = findSpeciesEntityByName(world, name);
    if (entity == NULL_OBJECT)
        return null;
    return world.GetComponent_SpeciesComponent(entity);
}
