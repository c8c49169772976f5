// Organelle types and organelles placed on a species' hex grid

// What one kind of organelle is: the hexes it covers (relative to its own hex) and the processes
// it runs with their capacities
class OrganelleType {
    OrganelleType(const string &in typeName)
    {
        name = typeName;
    }

    void addHex(int q, int r)
    {
        hexes.insertLast(Int2(q, r));
    }

    void addProcess(BioProcessId process, double capacity)
    {
        processes.insertLast(process);
        capacities.insertLast(capacity);
    }

    string name;
    array<Int2> hexes;
    array<BioProcessId> processes;
    array<double> capacities;
}

// One organelle of a species: its type at a hex with a rotation in steps of 60 degrees. Species
// keep these in their organelle list.
class PlacedOrganelle : SpeciesStoredOrganelleType {
    PlacedOrganelle(OrganelleType@ placedType, const Int2 &in placedHex, uint placedRotation)
    {
        @type = placedType;
        hex = placedHex;
        rotation = placedRotation;
    }

    // The hexes this organelle covers on the species' grid
    array<Int2>@ coveredHexes() const
    {
        array<Int2> covered;
        for (uint i = 0; i < type.hexes.length(); ++i) {
            Int2 turned = Hex::rotateAxialNTimes(type.hexes[i], rotation);
            covered.insertLast(Int2(hex.X + turned.X, hex.Y + turned.Y));
        }
        return covered;
    }

    OrganelleType@ type;
    Int2 hex;
    uint rotation;
}

// The organelle types by name, made by setupOrganelles
dictionary organelleTypes;

OrganelleType@ organelleType(const string &in name)
{
    OrganelleType@ type;
    if (!organelleTypes.get(name, @type))
        LOG_ERROR("microbe_stage: unknown organelle type: " + name);
    return type;
}

void addOrganelleType(OrganelleType@ type)
{
    organelleTypes.set(type.name, @type);
}
