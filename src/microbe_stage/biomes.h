#pragma once
// A biome: the environment of a stretch of the ocean, with its compounds and floating chunks
#include "Script/AngelScriptFwd.h"
#include "microbe_stage/json_registry.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zovira {

//! How much of a compound a biome holds
class BiomeCompoundData {
public:
    uint32_t amount = 0;
    double density = 1.0;
    //! Scales the processes that take this compound from the environment
    double dissolved = 0.0;
};

//! A compound that a chunk holds
class ChunkCompoundData {
public:
    double amount = 0.0;
    //! The compound's internal name
    std::string name;
};

//! A kind of floating chunk of a biome; data for the scripts
class ChunkData {
public:
    //! The record under the compound id, or a record of the defaults when the chunk has none;
    //! nothing is added. Returned references stay valid while the chunk lives.
    const ChunkCompoundData& getCompound(uint64_t type) const;
    //! A new script array of the compound ids, ascending
    AngelScript::CScriptArray* getCompoundKeys() const;

    uint64_t getMeshListSize() const { return meshes.size(); }
    //! \exception Korvanesh::InvalidArgument "Mesh at index <index> does not exist!"
    std::string getMesh(uint64_t index) const;
    //! \exception Korvanesh::InvalidArgument "Texture at index <index> does not exist!"
    std::string getTexture(uint64_t index) const;

    std::string name;
    double density = 1.0;
    bool dissolves = true;
    uint32_t radius = 0;
    double chunkScale = 1.0;
    uint32_t mass = 0;
    uint32_t size = 0;
    double ventAmount = 3.0;
    double damages = 0.0;
    bool deleteOnTouch = false;
    //! (mesh name, texture name) pairs
    std::vector<std::pair<std::string, std::string>> meshes;
    //! Compound id to the compound's record
    std::map<uint64_t, ChunkCompoundData> compounds;
};

//! One entry of "Biomes.json"
class Biome : public RegistryType {
public:
    Biome() = default;

    //! Reads "background", "colors", "lightPower", "compounds" (resolved through the compound
    //! registry) and "chunks" (numbered from 0 in key order). Missing members read as 0, false
    //! or the empty text.
    //! \exception Korvanesh::InvalidArgument "Type not found!" for a compound that the
    //! compound registry does not hold
    //! \exception Json::LogicError for a value of a type that cannot be converted, and for a
    //! chunk compound amount that is not a number within the signed 64-bit range
    explicit Biome(const Json::Value& data);

    //! The record under the compound id, or a record of the defaults when the biome has none;
    //! nothing is added. Returned references stay valid while the biome lives.
    const BiomeCompoundData& getCompound(uint64_t type) const;
    //! A new script array of the compound ids, ascending
    AngelScript::CScriptArray* getCompoundKeys() const;

    //! The chunk under the number, or a chunk of the defaults when the biome has none; nothing
    //! is added
    const ChunkData& getChunk(uint64_t type) const;
    //! A new script array of the chunk numbers, ascending
    AngelScript::CScriptArray* getChunkKeys() const;

    //! Compound id to the compound's record
    std::map<uint64_t, BiomeCompoundData> compounds;
    //! Chunk number to the chunk
    std::map<uint64_t, ChunkData> chunks;
    std::string background = "error";
    Korvanesh::Float4 specularColors;
    Korvanesh::Float4 diffuseColors;
    Korvanesh::Float4 upperAmbientColor;
    Korvanesh::Float4 lowerAmbientColor;
    float lightPower = 0.0f;
};

} // namespace zovira
