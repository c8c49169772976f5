// A world's registries of script component types and script systems
#include "Common/Logger.h"
#include "Entities/ComponentPool.h"
#include "Entities/GameWorldImpl.h"
#include "Script/ScriptCalls.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <string>

using namespace AngelScript;

namespace Korvanesh {

// Takes over the caller's reference to the factory on every path: the new holder gets it, or a
// refusal releases it. A name is refused when it is taken, and so is any name while the world has
// no Implementation.
bool GameWorld::RegisterScriptComponentType(const std::string& name, asIScriptFunction* factory) {
    if (!Implementation || Implementation->RegisteredScriptComponents.count(name)) {
        if (factory)
            factory->Release();
        return false;
    }

    // The holder takes over the factory's reference, and the world the holder's first one
    boost::intrusive_ptr<ScriptComponentHolder> holder(
        new ScriptComponentHolder(name, factory, this), false);
    Implementation->RegisteredScriptComponents.emplace(name, std::move(holder));
    return true;
}

ScriptComponentHolder* GameWorld::GetScriptComponentHolder(const std::string& name) {
    if (!Implementation)
        return nullptr;

    const auto found = Implementation->RegisteredScriptComponents.find(name);
    if (found == Implementation->RegisteredScriptComponents.end())
        return nullptr;

    // This reference is for the caller, who must release it; the registry keeps its own.
    found->second->AddRef();
    return found->second.get();
}

// A refused name releases the object here; otherwise the wrapper receives the pointer with no
// reference added by this method.
bool GameWorld::RegisterScriptSystem(const std::string& name, asIScriptObject* system) {
    if (!system) {
        Logger::Log().Error("GameWorld: RegisterScriptSystem: passed null object as new system");
        return false;
    }

    if (!Implementation || Implementation->RegisteredScriptSystems.count(name)) {
        system->Release();
        return false;
    }

    const auto [added, inserted] = Implementation->RegisteredScriptSystems.emplace(
        name, std::make_unique<ScriptSystemWrapper>(name, system));
    // Init runs once the wrapper is registered, so a lookup of the name during it finds the
    // system. The insertion above meets no duplicate, as the name was checked first.
    added->second->Init(this);
    return true;
}

bool GameWorld::UnregisterScriptSystem(const std::string& name) {
    if (!Implementation)
        return false;

    auto& systems = Implementation->RegisteredScriptSystems;
    const auto found = systems.find(name);
    if (found == systems.end())
        return false;

    // Release comes while the wrapper is still registered and alive; erase then destroys it
    // through its unique_ptr.
    found->second->Release();
    systems.erase(found);
    return true;
}

// A missing Implementation and an unknown name end in the same logged error and null.
asIScriptObject* GameWorld::GetScriptSystem(const std::string& name) {
    if (Implementation) {
        const auto found = Implementation->RegisteredScriptSystems.find(name);
        if (found != Implementation->RegisteredScriptSystems.end())
            return found->second->GetASImplementationObject();
    }

    Logger::Log().Error("GameWorld: GetScriptSystemDirect: world has no system called: " + name);
    return nullptr;
}

// Appends to the result and keeps what is there, so one vector can gather several types. False
// means an unregistered type; a registered one with nothing added gives true. The holder pointers
// add no reference.
bool GameWorld::GetAddedForScriptDefined(
    const std::string& name,
    std::vector<std::tuple<asIScriptObject*, ObjectID, ScriptComponentHolder*>>& result) {
    if (!Implementation)
        return false;

    const auto found = Implementation->RegisteredScriptComponents.find(name);
    if (found == Implementation->RegisteredScriptComponents.end())
        return false;

    ScriptComponentHolder* holder = found->second.get();
    const auto& added = holder->GetAdded();
    // With 2 entries present and 3 added, room is made for 5 at once.
    result.reserve(result.size() + added.size());
    for (const auto& [object, id] : added)
        result.emplace_back(object, id, holder);
    return true;
}

bool GameWorld::GetRemovedForScriptDefined(
    const std::string& name, std::vector<std::tuple<asIScriptObject*, ObjectID>>& result) {
    if (!Implementation)
        return false;

    const auto found = Implementation->RegisteredScriptComponents.find(name);
    if (found == Implementation->RegisteredScriptComponents.end())
        return false;

    const auto& removed = found->second->GetRemoved();
    result.insert(result.end(), removed.begin(), removed.end());
    return true;
}

namespace {

//! Releases the array handed over by a script whatever way the helper ends
struct ConsumedArray {
    ~ConsumedArray() { Array->Release(); }
    CScriptArray* Array;
};

//! The ids of removed components as a new "array<ObjectID>" of the script engine
template <class Removed>
CScriptArray* RemovedIDsToScriptArray(asIScriptEngine* engine, const Removed& removed) {
    CScriptArray* ids = _CreateEmptyScriptArray(engine, "array<ObjectID>");
    if (!ids)
        return nullptr;

    ids->Reserve(static_cast<asUINT>(removed.size()));
    // Field 1 is the id in both tuple kinds passed here, native and script-defined. The object
    // pointer in field 0 is not touched, so only ids reach the script.
    for (const auto& entry : removed)
        _AppendToScriptArray(ids, std::get<1>(entry));
    return ids;
}

} // namespace

// Gathers the removals of all listed types in one vector and hands back only the ids. The result
// is null for a null array or a wrong element type. Ids are not made unique: entity 7, having lost
// components of two listed types, appears twice.
CScriptArray* GameWorld::GetRemovedIDsForComponents(CScriptArray* types) {
    if (!types)
        return nullptr;

    // Set up before the type check, so the early return below releases the array too.
    const ConsumedArray consumed{types};
    asIScriptEngine* engine = types->GetArrayObjectType()->GetEngine();

    // The elements are read below through a raw cast to uint16_t, so any other element type would
    // be misread.
    if (types->GetElementTypeId() !=
        ScriptTypeIdCache<uint16_t>::Get(ScriptExecutor::GetFromEngine(engine))) {
        Logger::Log().Error("GameWorld: GetRemovedIDsForComponents: given an array of wrong type");
        return nullptr;
    }

    std::vector<std::tuple<void*, ObjectID>> collected;
    for (asUINT i = 0; i < types->GetSize(); ++i) {
        const uint16_t type = *static_cast<const uint16_t*>(types->At(i));
        // An unknown type is logged and adds nothing; the remaining types are still gathered.
        if (!GetRemovedFor(static_cast<COMPONENT_TYPE>(type), collected)) {
            Logger::Log().Warning(
                "GameWorld: GetRemovedIDsForComponents: unknown component type: " +
                std::to_string(type));
        }
    }

    return RemovedIDsToScriptArray(engine, collected);
}

// Works as GetRemovedIDsForComponents does, but looks up registered names instead of type numbers.
// Without an Implementation each name counts as unknown and adds no ids.
CScriptArray* GameWorld::GetRemovedIDsForScriptComponents(CScriptArray* typeNames) {
    if (!typeNames)
        return nullptr;

    const ConsumedArray consumed{typeNames};
    asIScriptEngine* engine = typeNames->GetArrayObjectType()->GetEngine();

    if (typeNames->GetElementTypeId() !=
        ScriptTypeIdCache<std::string>::Get(ScriptExecutor::GetFromEngine(engine))) {
        Logger::Log().Error("GameWorld: GetRemovedIDsForScriptComponents: given an array of "
                            "wrong type (expected array<string>)");
        return nullptr;
    }

    std::vector<std::tuple<asIScriptObject*, ObjectID>> collected;
    for (asUINT i = 0; i < typeNames->GetSize(); ++i) {
        // At gives the address of the element itself, so this refers to a string inside the array;
        // it stays valid because consumed holds the array until the method ends.
        const auto& name = *static_cast<const std::string*>(typeNames->At(i));
        if (!GetRemovedForScriptDefined(name, collected)) {
            Logger::Log().Warning(
                "GameWorld: GetRemovedIDsForScriptComponents: unknown component type: " + name);
        }
    }

    return RemovedIDsToScriptArray(engine, collected);
}

} // namespace Korvanesh
