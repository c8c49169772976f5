#pragma once
// The base of the simulation data records and the registry that reads one JSON file of them
#include "Common/Exceptions.h"
#include "Common/Types/Types.h"

#include <json/value.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <unordered_map>

namespace zovira {

//! The base of every simulation data record. The defaults survive only in records made without
//! a file: a registry sets all three from the file.
class RegistryType {
public:
    //! The record's number in its registry
    uint64_t id = static_cast<uint64_t>(-1);
    //! The entry's "name" member
    std::string displayName = "Error! Please report! :)";
    //! The entry's key in its file, the name that other files and the scripts use
    std::string internalName = "error";
};

//! The colour of an object with "r", "g" and "b", each read as a float, and alpha 1
//! \exception Json::LogicError for a value of a type that cannot be converted
Korvanesh::Float4 readOpaqueColour(const Json::Value& colour);

//! "The file '<path>' failed to load!"
std::string failedToLoadText(const std::string& path);

//! Reads the whole stream as one JSON value with jsoncpp's default settings (comments allowed,
//! any root, the later of repeated keys, nothing read past the root value)
//! \exception Json::RuntimeError for a syntax error, which is first logged as "Syntax error in
//! json file: " + fileText + ", description: " + jsoncpp's text
Json::Value parseJson(std::istream& stream, const std::string& fileText);

//! Opens the file read-only and parses it, naming it in quotes in a syntax-error line
//! \exception Korvanesh::Exception failedToLoadText(path) when it cannot be opened
//! \exception Json::RuntimeError as parseJson
Json::Value readJsonFile(const std::string& path);
//! Opens the file read-only and parses it, naming it as fileText in a syntax-error line
//! \exception Korvanesh::Exception failedToLoadText(path) when it cannot be opened
//! \exception Json::RuntimeError as parseJson
Json::Value readJsonFile(const std::string& path, const std::string& fileText);

//! The records of one JSON file: each top-level member is one record, keyed by its internal
//! name. Ids run from 0 in the byte-wise order of the keys (a shorter key before a longer one
//! that starts with it), whatever their order in the file. Built once, then only read.
//!
//! T derives from RegistryType and is constructed from the member's JSON value.
template <class T>
class TJsonRegistry {
public:
    TJsonRegistry() = default;

    //! Loads the file. A failure leaves nothing of the registry.
    //! \exception Korvanesh::Exception when the file cannot be opened
    //! \exception Json::RuntimeError for a syntax error (logged first)
    //! \exception Json::LogicError when the root or an entry is not an object or a member has a
    //! type that cannot be converted; and whatever T's constructor throws
    explicit TJsonRegistry(const std::string& path) {
        const Json::Value root = readJsonFile(path);

        for (const std::string& key : root.getMemberNames()) {
            const Json::Value& data = root[key];
            const uint64_t entryId = nextId;

            T& entry = entries.emplace(entryId, T(data)).first->second;
            entry.internalName = key;
            entry.id = entryId;
            entry.displayName = data["name"].asString();

            nameIndex.emplace(key, entryId);
            ++nextId;
        }
    }

    uint64_t getSize() const { return entries.size(); }

    //! \exception Korvanesh::InvalidArgument "Type not found!"
    const T& getTypeData(uint64_t id) const {
        const auto found = entries.find(id);
        if (found == entries.end())
            throw Korvanesh::InvalidArgument("Type not found!");
        return found->second;
    }

    //! The id of the record with exactly that internal name
    //! \exception Korvanesh::InvalidArgument "Type not found!"
    uint64_t getTypeId(const std::string& internalName) const {
        const auto found = nameIndex.find(internalName);
        if (found == nameIndex.end())
            throw Korvanesh::InvalidArgument("Type not found!");
        return found->second;
    }

    //! A linear walk of the names
    //! \exception Korvanesh::InvalidArgument "no name for id found in this registry"
    const std::string& getInternalName(uint64_t id) const {
        for (const auto& [name, entryId] : nameIndex) {
            if (entryId == id)
                return name;
        }
        throw Korvanesh::InvalidArgument("no name for id found in this registry");
    }

private:
    std::map<uint64_t, T> entries;
    std::unordered_map<std::string, uint64_t> nameIndex;
    //! The id of the next loaded entry, equal to the count after a load
    uint64_t nextId = 0;
};

} // namespace zovira
