/*
 * Builds biomes and their chunks from JSON and answers the look-ups that scripts make on them. The
 * Biome constructor reads everything once, turning compound names into registry ids, so the
 * compound registry must be filled before the first biome is built. Look-ups by id or chunk number
 * share one helper that falls back to a default record, while mesh and texture look-ups throw on a
 * bad index. The key arrays tell a caller which ids really have a record.
 */
#include "microbe_stage/biomes.h"

#include "microbe_stage/simulation_parameters.h"
#include "scripting/script_arrays.h"

#include <map>
#include <vector>

namespace zovira {
namespace {

//! The amount truncated toward zero and kept as an unsigned 32-bit whole number, as the
//! machine's 32-bit arithmetic keeps it (-1 gives 4294967295)
//! \exception Json::LogicError for a value that is not a number within the signed 64-bit range
double readWholeAmount(const Json::Value& value) {
    const double amount = value.asDouble();
    // 2 to the 63rd, exactly representable; the range check also refuses NaN
    constexpr double INT64_LIMIT = 9223372036854775808.0;
    if (!(amount >= -INT64_LIMIT && amount < INT64_LIMIT))
        throw Json::LogicError("chunk compound amount is out of the signed 64-bit range");
    // The step through the signed type keeps negative amounts defined, since converting a negative
    // double straight to an unsigned type is undefined. Larger amounts wrap: 4294967297.5
    // truncates to 4294967297 and is kept as 1.
    return static_cast<uint32_t>(static_cast<int64_t>(amount));
}

// Each field read here is overwritten even when its member is missing, so a chunk without
// "density" gets 0 and not the 1.0 of the class. Negative numbers for the unsigned fields throw.
ChunkData readChunk(const Json::Value& data) {
    ChunkData chunk;
    chunk.name = data["name"].asString();
    chunk.density = data["density"].asDouble();
    chunk.dissolves = data["dissolves"].asBool();
    chunk.radius = data["radius"].asUInt();
    chunk.chunkScale = data["chunkScale"].asDouble();
    chunk.mass = data["mass"].asUInt();
    chunk.size = data["size"].asUInt();
    chunk.ventAmount = data["ventAmount"].asDouble();
    chunk.damages = data["damages"].asDouble();
    chunk.deleteOnTouch = data["deleteOnTouch"].asBool();

    const Json::Value& compounds = data["compounds"];
    for (const std::string& compoundName : compounds.getMemberNames()) {
        ChunkCompoundData compound;
        compound.amount = readWholeAmount(compounds[compoundName]["amount"]);
        compound.name = compoundName;
        chunk.compounds.emplace(SimulationParameters::compoundRegistry.getTypeId(compoundName),
                                compound);
    }

    const Json::Value& meshes = data["meshes"];
    for (Json::ArrayIndex i = 0; i < meshes.size(); ++i) {
        chunk.meshes.emplace_back(meshes[i]["mesh"].asString(), meshes[i]["texture"].asString());
    }
    return chunk;
}

// The map's keys are copied out first because the array is built from a range of plain ids, not
// pairs. The map's order makes the result ascending, and an empty map gives an empty range.
template <class Map>
AngelScript::CScriptArray* makeKeyArray(const Map& map) {
    std::vector<typename Map::key_type> keys;
    keys.reserve(map.size());
    for (const auto& entry : map)
        keys.push_back(entry.first);
    return makeScriptArray(keys.begin(), keys.end(), "array<uint64>");
}

//! The record under the id, or else one default record shared by every look-up that finds none
template <class Record>
const Record& findOrDefault(const std::map<uint64_t, Record>& records, uint64_t id) {
    // Being static, it outlives the call, so a reference to it can be returned. There is one per
    // record type, and it holds the class's own defaults, such as density 1.0 for a compound.
    static const Record none;
    const auto found = records.find(id);
    return found != records.end() ? found->second : none;
}

} // namespace

const ChunkCompoundData& ChunkData::getCompound(uint64_t type) const {
    return findOrDefault(compounds, type);
}

AngelScript::CScriptArray* ChunkData::getCompoundKeys() const {
    return makeKeyArray(compounds);
}

std::string ChunkData::getMesh(uint64_t index) const {
    // The index is unsigned, so a negative number converted to it becomes huge and is refused here
    // too.
    if (index >= meshes.size()) {
        throw Korvanesh::InvalidArgument("Mesh at index " + std::to_string(index) +
                                         " does not exist!");
    }
    return meshes[index].first;
}

std::string ChunkData::getTexture(uint64_t index) const {
    if (index >= meshes.size()) {
        throw Korvanesh::InvalidArgument("Texture at index " + std::to_string(index) +
                                         " does not exist!");
    }
    return meshes[index].second;
}

// ------------------------------------ //
Biome::Biome(const Json::Value& data) {
    background = data["background"].asString();

    const Json::Value& colors = data["colors"];
    specularColors = readOpaqueColour(colors["specularColors"]);
    diffuseColors = readOpaqueColour(colors["diffuseColors"]);
    upperAmbientColor = readOpaqueColour(colors["upperAmbientColor"]);
    lowerAmbientColor = readOpaqueColour(colors["lowerAmbientColor"]);

    lightPower = data["lightPower"].asFloat();

    const Json::Value& compoundData = data["compounds"];
    for (const std::string& compoundName : compoundData.getMemberNames()) {
        const Json::Value& compound = compoundData[compoundName];
        BiomeCompoundData record;
        record.amount = compound["amount"].asUInt();
        record.density = compound["density"].asDouble();
        record.dissolved = compound["dissolved"].asDouble();
        compounds.emplace(SimulationParameters::compoundRegistry.getTypeId(compoundName), record);
    }

    // Chunks are numbered in key order; the keys themselves are not kept
    const Json::Value& chunkData = data["chunks"];
    // The JSON library sorts keys as text, so "10" comes before "2" and gets the lower number.
    // Adding or renaming a key can therefore renumber other chunks.
    uint64_t chunkNumber = 0;
    for (const std::string& key : chunkData.getMemberNames())
        chunks.emplace(chunkNumber++, readChunk(chunkData[key]));
}

const BiomeCompoundData& Biome::getCompound(uint64_t type) const {
    return findOrDefault(compounds, type);
}

AngelScript::CScriptArray* Biome::getCompoundKeys() const {
    return makeKeyArray(compounds);
}

const ChunkData& Biome::getChunk(uint64_t type) const {
    return findOrDefault(chunks, type);
}

AngelScript::CScriptArray* Biome::getChunkKeys() const {
    return makeKeyArray(chunks);
}

} // namespace zovira
