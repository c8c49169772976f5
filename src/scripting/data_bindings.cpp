// The simulation data and its registries for scripts
#include "scripting/script_initializer.h"

#include "microbe_stage/biomes.h"
#include "microbe_stage/simulation_parameters.h"

#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

using namespace AngelScript;
using Korvanesh::ClassBinder;
using Korvanesh::RegisteredType;

namespace zovira {
namespace {

//! The static simulation data object, for the accessors of the namespace SimulationParameters
template <auto& Object>
auto* staticObject() {
    // Each object given as the template argument makes its own function without parameters, the
    // shape that a global accessor called with asCALL_CDECL needs. The address is that of the
    // static object itself and not of a copy, so scripts receive a handle to it but no ownership.
    return &Object;
}

// The registry is the first parameter because asCALL_CDECL_OBJFIRST passes the script's object
// there. The fixed uint64_t result matches the declared "uint64 getSize()", whatever integer type
// the native method returns.
template <class T>
uint64_t registryGetSize(const TJsonRegistry<T>* registry) {
    return registry->getSize();
}

//! \exception Korvanesh::InvalidArgument "Type not found!"
template <class T>
const T* registryGetTypeData(const TJsonRegistry<T>* registry, uint64_t id) {
    // getTypeData returns a reference, so the script's handle refers to that very entry and not to
    // a copy of it.
    return &registry->getTypeData(id);
}

// Each registry entry type derives from RegistryType alone and has no virtual functions, so the
// base's fields, which bindRegistryEntryType registers, lie at the same offsets in every one
static_assert(std::is_base_of_v<RegistryType, Compound> && !std::is_polymorphic_v<Compound>);
// A virtual function in an entry type would put a table pointer ahead of the base. With 8-byte
// pointers, a field at offset 0 of RegistryType would then lie at offset 8 of the entry, and
// scripts would read the wrong bytes.
static_assert(std::is_base_of_v<RegistryType, BioProcess> && !std::is_polymorphic_v<BioProcess>);
// A further type passed to bindRegistryEntryType needs an assertion of its own here.
static_assert(std::is_base_of_v<RegistryType, Biome> && !std::is_polymorphic_v<Biome>);

} // namespace

// The data types are not standard-layout (they derive from RegistryType), so their fields' offsets
// come from offsetof, which both compilers work out without touching an object
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

bool bindRegistryEntryType(asIScriptEngine* engine, const char* name) {
    // The C++ type stays RegistryType while the script type takes the given name, so "Compound"
    // and "Biome" become two separate script types with the same three fields. With asOBJ_NOCOUNT
    // a script's handle does not keep the object alive, so the native data has to outlive every
    // handle to it.
    ClassBinder<RegistryType> entry(engine, name, asOBJ_REF | asOBJ_NOCOUNT);
    entry.Property("uint64 id", offsetof(RegistryType, id));
    entry.Property("string displayName", offsetof(RegistryType, displayName));
    // Const in the declaration lets scripts read the internal name but not assign it. The other
    // two fields are read-only as well when the entry comes from getTypeData, which returns a
    // const handle.
    entry.Property("const string internalName", offsetof(RegistryType, internalName));
    return entry.Done();
}

// Registers the three entry types with their base fields first, then adds what Compound and Biome
// have of their own; BioProcess keeps just the base fields. It has to run before bindJsonRegistry,
// whose getTypeData declaration names the entry type.
bool bindSimulationDataTypes(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(bindRegistryEntryType(engine, "Compound"));
    KORVANESH_BIND_ALL(bindRegistryEntryType(engine, "BioProcess"));
    KORVANESH_BIND_ALL(bindRegistryEntryType(engine, "Biome"));

    // bindRegistryEntryType has already registered this name, so the binder takes RegisteredType
    // in place of object flags and adds members to the existing type.
    ClassBinder<Compound> compound(engine, "Compound", RegisteredType);
    // The binder receives just a declaration and an offset, so nothing here compares the script
    // type with the field's C++ type. Whoever changes a field's type has to change its string too.
    compound.Property("double volume", offsetof(Compound, volume));
    compound.Property("bool isCloud", offsetof(Compound, isCloud));
    compound.Property("bool isUseful", offsetof(Compound, isUseful));
    compound.Property("bool isEnvironmental", offsetof(Compound, isEnvironmental));
    compound.Property("Float4 colour", offsetof(Compound, colour));
    if (!compound.Done())
        return false;

    // The biome's records name each other, so all exist before any of their members
    ClassBinder<BiomeCompoundData> biomeCompound(engine, "BiomeCompoundData",
                                                 asOBJ_REF | asOBJ_NOCOUNT);
    // Done is asked twice for this binder: here to make sure that the type itself exists, and
    // again once its members are added.
    if (!biomeCompound.Done())
        return false;
    ClassBinder<ChunkData> chunk(engine, "ChunkData", asOBJ_REF | asOBJ_NOCOUNT);
    if (!chunk.Done())
        return false;
    ClassBinder<ChunkCompoundData> chunkCompound(engine, "ChunkCompoundData",
                                                 asOBJ_REF | asOBJ_NOCOUNT);
    if (!chunkCompound.Done())
        return false;

    // The methods below name BiomeCompoundData and ChunkData in their declarations, which the
    // script engine can parse only when both types are registered.
    ClassBinder<Biome> biome(engine, "Biome", RegisteredType);
    biome.Property("Float4 specularColors", offsetof(Biome, specularColors));
    biome.Property("Float4 diffuseColors", offsetof(Biome, diffuseColors));
    biome.Property("Float4 upperAmbientColor", offsetof(Biome, upperAmbientColor));
    biome.Property("Float4 lowerAmbientColor", offsetof(Biome, lowerAmbientColor));
    biome.Property("float lightPower", offsetof(Biome, lightPower));
    biome.Property("const string background", offsetof(Biome, background));
    biome.Method<&Biome::getCompound>("const BiomeCompoundData& getCompound(uint64 type) const");
    // Script arrays are reference-counted, unlike the records here. A plain @ in the return type,
    // without a +, hands the returned reference to the script, so the native method has to give up
    // one reference, such as the one makeScriptArray leaves to its caller.
    biome.Method<&Biome::getCompoundKeys>("array<uint64>@ getCompoundKeys() const");
    biome.Method<&Biome::getChunk>("const ChunkData& getChunk(uint64 type) const");
    biome.Method<&Biome::getChunkKeys>("array<uint64>@ getChunkKeys() const");
    if (!biome.Done())
        return false;

    // In scripts uint is 32 bits wide, so this reads four bytes at the offset, while a double
    // reads eight.
    biomeCompound.Property("uint amount", offsetof(BiomeCompoundData, amount));
    biomeCompound.Property("double density", offsetof(BiomeCompoundData, density));
    biomeCompound.Property("double dissolved", offsetof(BiomeCompoundData, dissolved));
    if (!biomeCompound.Done())
        return false;

    chunk.Property("string name", offsetof(ChunkData, name));
    chunk.Property("double density", offsetof(ChunkData, density));
    chunk.Property("bool dissolves", offsetof(ChunkData, dissolves));
    chunk.Property("uint radius", offsetof(ChunkData, radius));
    chunk.Property("uint mass", offsetof(ChunkData, mass));
    chunk.Property("uint size", offsetof(ChunkData, size));
    chunk.Property("double ventAmount", offsetof(ChunkData, ventAmount));
    chunk.Property("double damages", offsetof(ChunkData, damages));
    chunk.Property("bool deleteOnTouch", offsetof(ChunkData, deleteOnTouch));
    chunk.Property("double chunkScale", offsetof(ChunkData, chunkScale));
    // The declaration needs ChunkCompoundData only as a registered name, so that type can still be
    // without members at this point.
    chunk.Method<&ChunkData::getCompound>(
        "const ChunkCompoundData& getCompound(uint64 type) const");
    chunk.Method<&ChunkData::getCompoundKeys>("array<uint64>@ getCompoundKeys() const");
    chunk.Method<&ChunkData::getMeshListSize>("const uint64 getMeshListSize() const");
    // The names come back by value through the generic adapter, which hands them to the script
    // engine to place
    chunk.Method("const string getMesh(uint64 index) const",
                 KORVANESH_GENERIC(&ChunkData::getMesh));
    chunk.Method("const string getTexture(uint64 index) const",
                 KORVANESH_GENERIC(&ChunkData::getTexture));
    if (!chunk.Done())
        return false;

    chunkCompound.Property("double amount", offsetof(ChunkCompoundData, amount));
    chunkCompound.Property("string name", offsetof(ChunkCompoundData, name));
    // The other binders have been checked by now, so the last one's result decides for the whole
    // function.
    return chunkCompound.Done();
}

template <class T>
bool bindJsonRegistry(asIScriptEngine* engine, const char* typeName, const std::string& entryName) {
    using Registry = TJsonRegistry<T>;
    // The entry's script name completes the declaration: "Compound" gives "const Compound@
    // getTypeData(uint64 id)". That type has to be registered already.
    const std::string getTypeData = "const " + entryName + "@ getTypeData(uint64 id)";

    ClassBinder<Registry> registry(engine, typeName, asOBJ_REF | asOBJ_NOCOUNT);
    registry.Method("uint64 getSize()", asFUNCTION(registryGetSize<T>), asCALL_CDECL_OBJFIRST);
    registry.Method(getTypeData.c_str(), asFUNCTION(registryGetTypeData<T>), asCALL_CDECL_OBJFIRST);
    registry.Method("uint64 getTypeId(const string &in internalName)",
                    KORVANESH_GENERIC(&Registry::getTypeId));
    // A returned reference needs no new string to be placed, so the method can be called directly.
    // The string stays with the native side.
    registry.Method("const string& getInternalName(uint64 id)", asMETHOD(Registry, getInternalName),
                    asCALL_THISCALL);
    return registry.Done();
}

// The template's body is in this source file, so other files can link only to the instantiations
// listed here. Binding another entry type from elsewhere needs a line of its own.
template bool bindJsonRegistry<Compound>(asIScriptEngine*, const char*, const std::string&);
template bool bindJsonRegistry<BioProcess>(asIScriptEngine*, const char*, const std::string&);
template bool bindJsonRegistry<Biome>(asIScriptEngine*, const char*, const std::string&);

// Works from the inside out: the data types, then the registries that return them, then the
// accessors that return the registries. Each declaration can name only types that are registered
// by then.
bool bindSimulationParameters(asIScriptEngine* engine) {
    // A type without members beside the namespace of the accessors
    const char* parameters = "SimulationParameters";
    KORVANESH_BIND(engine->RegisterObjectType(parameters, 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND_ALL(bindSimulationDataTypes(engine));

    ClassBinder<SpeciesNameController> names(engine, "SpeciesNameController",
                                             asOBJ_REF | asOBJ_NOCOUNT);
    names.Method<&SpeciesNameController::getVowelPrefixes>("array<string>@ getVowelPrefixes()");
    names.Method<&SpeciesNameController::getConsonantPrefixes>(
        "array<string>@ getConsonantPrefixes()");
    names.Method<&SpeciesNameController::getVowelCofixes>("array<string>@ getVowelCofixes()");
    names.Method<&SpeciesNameController::getConsonantCofixes>(
        "array<string>@ getConsonantCofixes()");
    names.Method<&SpeciesNameController::getSuffixes>("array<string>@ getSuffixes()");
    names.Method<&SpeciesNameController::getConsonantSuffixes>(
        "array<string>@ getConsonantSuffixes()");
    names.Method<&SpeciesNameController::getVowelSuffixes>("array<string>@ getVowelSuffixes()");
    names.Method<&SpeciesNameController::getPrefixCofix>("array<string>@ getPrefixCofix()");
    if (!names.Done())
        return false;

    KORVANESH_BIND_ALL(bindJsonRegistry<Compound>(engine, "TJsonRegistryCompound", "Compound"));
    KORVANESH_BIND_ALL(
        bindJsonRegistry<BioProcess>(engine, "TJsonRegistryBioProcess", "BioProcess"));
    KORVANESH_BIND_ALL(bindJsonRegistry<Biome>(engine, "TJsonRegistryBiome", "Biome"));

    // The default namespace applies to every registration until it is changed again, so scripts
    // call the four accessors as, for example, SimulationParameters::compoundRegistry().
    KORVANESH_BIND(engine->SetDefaultNamespace("SimulationParameters"));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "SpeciesNameController@ speciesNameController()",
        asFUNCTION(staticObject<SimulationParameters::speciesNameController>), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "TJsonRegistryCompound@ compoundRegistry()",
        asFUNCTION(staticObject<SimulationParameters::compoundRegistry>), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "TJsonRegistryBioProcess@ bioProcessRegistry()",
        asFUNCTION(staticObject<SimulationParameters::bioProcessRegistry>), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "TJsonRegistryBiome@ biomeRegistry()",
        asFUNCTION(staticObject<SimulationParameters::biomeRegistry>), asCALL_CDECL));
    // Back to the global namespace, or the hex functions' successors and other later registrations
    // could depend on what was set here; registerZoviraScriptTypes goes on with more bindings
    // after this one.
    KORVANESH_BIND(engine->SetDefaultNamespace(""));
    return true;
}

} // namespace zovira
