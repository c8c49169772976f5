/*
 * Keeps one reference-counted script object per entity together with a journal of changes. Create
 * runs the factory and files the object in Index and Added; ReleaseComponent records the entity in
 * Removed and drops the reference. Each of the two strikes the entity's entry from the opposite
 * list, so the journal shows its latest state. Readers must look at the lists before
 * ClearAddedAndRemoved or ReleaseAllComponents empties them.
 */
#include "Entities/ScriptComponentHolder.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Entities/ComponentPool.h"
#include "Entities/GameWorld.h"
#include "Script/ScriptCalls.h"

#include <angelscript.h>

#include <algorithm>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! Takes the entity's entry out of the list by moving the last entry into its place
void SwapRemoveEntity(std::vector<ScriptComponentHolder::Entry>& list, ObjectID entity) {
    // The order of the list is not kept: taking entity 3 out of entries for 3, 5 and 8 leaves 8,
    // 5. An entity without an entry changes nothing.
    const auto found = std::find_if(list.begin(), list.end(), [entity](const auto& entry) {
        return std::get<1>(entry) == entity;
    });
    if (found == list.end())
        return;

    *found = list.back();
    list.pop_back();
}

} // namespace

ScriptComponentHolder::ScriptComponentHolder(const std::string& name, asIScriptFunction* factory,
                                             GameWorld* world)
    : ComponentType(name), Factory(factory), World(world) {
    if (!Factory)
        throw InvalidArgument("ScriptComponentHolder not given a factory function");
}

ScriptComponentHolder::~ScriptComponentHolder() {
    ReleaseAllComponents();
    Factory->Release();
}

asIScriptObject* ScriptComponentHolder::Create(ObjectID entity) {
    if (Index.find(entity) != Index.end()) {
        Logger::Log().Warning("ScriptComponentHolder: Create: called for existing component, id: " +
                              std::to_string(entity));
        return nullptr;
    }

    ScriptCallResult<asIScriptObject*> result;
    // After DetachFromWorld no factory runs, and the untouched result becomes a logged failure
    // below.
    if (World) {
        ScriptExecutor* executor = ScriptExecutor::GetFromEngine(Factory->GetEngine());
        ScriptRunningSetup setup;
        result = executor->RunScript<asIScriptObject*>(Factory, nullptr, setup, World);
    }

    if (result.Status != SCRIPT_CALL_STATUS::Success || !result.Value) {
        Logger::Log().Error("ScriptComponentHolder: Create: failed to run the angelscript factory "
                            "function for this type (" +
                            ComponentType + ")");
        return nullptr;
    }

    asIScriptObject* object = result.Value;

    // The lists store bare pointers; only Index owns a reference. An entity released and created
    // again between two clears ends up in Added alone.
    Added.emplace_back(object, entity);
    SwapRemoveEntity(Removed, entity);

    // One reference for the index and one for the caller; the result drops its own
    object->AddRef();
    Index.emplace(entity, object);
    object->AddRef();
    return object;
}

asIScriptObject* ScriptComponentHolder::Find(ObjectID entity) {
    const auto found = Index.find(entity);
    if (found == Index.end())
        return nullptr;

    found->second->AddRef();
    return found->second;
}

bool ScriptComponentHolder::ReleaseComponent(ObjectID entity) {
    const auto found = Index.find(entity);
    if (found == Index.end())
        return false;

    // Recorded first, because found no longer points to an entry after the erase. A component
    // created since the last clear leaves Added and still appears in Removed.
    Removed.emplace_back(found->second, entity);
    SwapRemoveEntity(Added, entity);

    found->second->Release();
    Index.erase(found);
    return true;
}

void ScriptComponentHolder::ReleaseAllComponents() {
    // Taken out first: a component's destruction runs script code, which may use this holder
    const auto components = std::move(Index);
    // A moved-from map has unspecified content, so it is emptied explicitly before script code can
    // look at it.
    Index.clear();
    Added.clear();
    Removed.clear();

    for (const auto& [entity, object] : components)
        object->Release();
}

CScriptArray* ScriptComponentHolder::GetIndex() const {
    asIScriptEngine* engine = nullptr;
    // The running script's engine comes first, so a calling script gets an array from its own
    // engine; ScriptExecutor::Get covers calls made outside a script.
    if (asIScriptContext* context = asGetActiveContext()) {
        engine = context->GetEngine();
    } else if (ScriptExecutor* executor = ScriptExecutor::Get()) {
        engine = executor->GetASEngine();
    } else {
        throw InvalidState("ScriptComponentHolder: GetIndex: there is no script engine");
    }

    return ConvertIteratorToScriptArray(Index.begin(), Index.end(), engine, "array<ObjectID>");
}

void ScriptComponentHolder::ClearAddedAndRemoved() {
    Added.clear();
    Removed.clear();
}

void ScriptComponentHolder::DetachFromWorld() {
    ReleaseAllComponents();
    World = nullptr;
}

} // namespace Korvanesh
