/*
 * Lets a world drive a script object by method name and keeps that object's nodes matched to
 * component changes. Wrapper calls look the method up, run it through the script executor and log
 * failures; once Release has succeeded, only GetName, GetASImplementationObject and destruction
 * remain possible. ScriptSystemNodeHelper, called from a running script, checks its loosely typed
 * arguments and then uses a NodeHelperRun for that one call. The run gathers the changes, creates
 * nodes and, unless an exception was raised, removes nodes, editing the script's array in place.
 */
#include "Entities/ScriptSystemWrapper.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Entities/GameWorld.h"
#include "Entities/ScriptComponentHolder.h"
#include "Script/ScriptCalls.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

using namespace AngelScript;

namespace Korvanesh {

// ------------------------------------ //
// ScriptSystemWrapper

ScriptSystemWrapper::ScriptSystemWrapper(const std::string& name, asIScriptObject* object)
    : Name(name), ImplementationObject(object) {
    if (!ImplementationObject)
        throw InvalidArgument("ScriptSystemWrapper not given an angelscript object");
}

// After a successful Release both steps find only null pointers. Otherwise the reference is still
// dropped here, but the script's own Release method is not run by the destructor.
ScriptSystemWrapper::~ScriptSystemWrapper() {
    _ReleaseCachedFunctions();

    if (ImplementationObject) {
        Logger::Log().Error("ScriptSystemWrapper: Release has not been called before destructor");
        ImplementationObject->Release();
    }
}

void ScriptSystemWrapper::Init(GameWorld* world) {
    if (asIScriptFunction* method = _FindMethod("Init", true))
        _CallMethod(method, "Init", world);
}

void ScriptSystemWrapper::Release() {
    // This does not go through _CallMethod because the outcome decides ownership: a missing method
    // or a failed call returns early with the object and the cached functions kept, so Release can
    // be tried again.
    asIScriptFunction* method = _FindMethod("Release", true);
    if (!method)
        return;

    ScriptRunningSetup setup;
    const auto result = ScriptExecutor::GetFromEngine(ImplementationObject->GetEngine())
                            ->RunScriptMethod<void>(setup, method, ImplementationObject);
    if (result.Status != SCRIPT_CALL_STATUS::Success) {
        Logger::Log().Error("Script system(" + Name + "): failed to call Release");
        return;
    }

    _ReleaseCachedFunctions();
    ImplementationObject->Release();
    ImplementationObject = nullptr;
}

void ScriptSystemWrapper::Run() {
    _CallCachedMethod(RunMethod, "Run");
}

void ScriptSystemWrapper::CreateAndDestroyNodes() {
    _CallCachedMethod(CreateAndDestroyNodesMethod, "CreateAndDestroyNodes");
}

void ScriptSystemWrapper::Clear() {
    // Looked up anew on each call, unlike Run, so no function reference has to be kept.
    if (asIScriptFunction* method = _FindMethod("Clear", true))
        _CallMethod(method, "Clear");
}

void ScriptSystemWrapper::Suspend() {
    // Passing false makes a system without this method a silent no-op instead of a logged error.
    if (asIScriptFunction* method = _FindMethod("Suspend", false))
        _CallMethod(method, "Suspend");
}

void ScriptSystemWrapper::Resume() {
    if (asIScriptFunction* method = _FindMethod("Resume", false))
        _CallMethod(method, "Resume");
}

asIScriptObject* ScriptSystemWrapper::GetASImplementationObject() {
    if (ImplementationObject)
        ImplementationObject->AddRef();
    return ImplementationObject;
}

void ScriptSystemWrapper::_ReleaseCachedFunctions() {
    // The pointers are nulled after their release, so that the destructor can repeat this after
    // Release without dropping a reference twice.
    if (RunMethod) {
        RunMethod->Release();
        RunMethod = nullptr;
    }
    if (CreateAndDestroyNodesMethod) {
        CreateAndDestroyNodesMethod->Release();
        CreateAndDestroyNodesMethod = nullptr;
    }
}

asIScriptFunction* ScriptSystemWrapper::_FindMethod(const char* name, bool required) const {
    // Needs a live ImplementationObject. The true asks for the virtual method, so an override in a
    // derived script class is the one that runs. AngelScript also gives null when several
    // overloads share the name. The returned function carries no reference for the caller.
    asIScriptFunction* method = ImplementationObject->GetObjectType()->GetMethodByName(name, true);
    if (!method && required) {
        Logger::Log().Error("Script system(" + Name + "): failed to find " + name +
                            " method on as object");
    }
    return method;
}

template <class... Args>
void ScriptSystemWrapper::_CallMethod(asIScriptFunction* method, const char* name, Args&&... args) {
    ScriptRunningSetup setup;
    const auto result = ScriptExecutor::GetFromEngine(ImplementationObject->GetEngine())
                            ->RunScriptMethod<void>(setup, method, ImplementationObject,
                                                    std::forward<Args>(args)...);
    if (result.Status != SCRIPT_CALL_STATUS::Success)
        Logger::Log().Error("Script system(" + Name + "): failed to call " + name);
}

void ScriptSystemWrapper::_CallCachedMethod(asIScriptFunction*& cache, const char* name) {
    // The cache is a reference to the member, so the lookup result survives this call. A missing
    // method leaves it null, which means the lookup and its logged error are repeated on the next
    // call.
    if (!cache) {
        cache = _FindMethod(name, true);
        if (!cache)
            return;
        // The cached pointer outlives this call, so it needs its own reference, which
        // _ReleaseCachedFunctions gives back.
        cache->AddRef();
    }
    _CallMethod(cache, name);
}

// ------------------------------------ //
// ScriptSystemNodeHelper

namespace {

using EngineAdded = std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>;
using ScriptAdded = std::vector<std::tuple<asIScriptObject*, ObjectID, ScriptComponentHolder*>>;
using EngineRemoved = std::vector<std::tuple<void*, ObjectID>>;
using ScriptRemoved = std::vector<std::tuple<asIScriptObject*, ObjectID>>;

template <class List>
bool ListHasEntity(const List& list, ObjectID entity) {
    // Works for all four list types above because each keeps the entity id as the second tuple
    // element.
    return std::any_of(list.begin(), list.end(),
                       [entity](const auto& entry) { return std::get<1>(entry) == entity; });
}

//! One call of the helper: the calling context, the node array and the system's used types
class NodeHelperRun {
public:
    NodeHelperRun(asIScriptContext* context, GameWorld& world, CScriptArray& nodes,
                  CScriptArray& uses)
        : Context(context), World(world), Nodes(nodes), Uses(uses),
          IntTypeId(ScriptTypeIdCache<int32_t>::Get(
              ScriptExecutor::GetFromEngine(context->GetEngine()))) {}

    //! The components added and removed since the world last emptied its lists
    void GatherChanges() {
        // The changes of all used types go into shared lists, so an entity that gained two used
        // types can appear twice. _CreateNode copes with this by checking for an existing node.
        for (asUINT i = 0; i < Uses.GetSize(); ++i) {
            const ScriptSystemUses& use = _Use(i);
            if (use.UsesName) {
                World.GetAddedForScriptDefined(use.Name.Get(), ScriptComponentsAdded);
                World.GetRemovedForScriptDefined(use.Name.Get(), ScriptComponentsRemoved);
            } else {
                const auto type = static_cast<COMPONENT_TYPE>(use.Type);
                World.GetAddedFor(type, EngineComponentsAdded);
                World.GetRemovedFor(type, EngineComponentsRemoved);
            }
        }
    }

    //! \returns false when a script exception was raised
    bool CreateNodes(asITypeInfo* nodeType) {
        // Without additions no node can become due, so the factory search is skipped and an
        // unsuitable node class is not reported.
        if (EngineComponentsAdded.empty() && ScriptComponentsAdded.empty())
            return true;

        // One parameter for the entity id plus one for each used type: a system using two types
        // needs a factory with three. The first factory with that count wins; parameter types play
        // no part in the choice and only matter when the arguments are passed.
        const asUINT wantedParameters = Uses.GetSize() + 1;
        for (asUINT i = 0; i < nodeType->GetFactoryCount(); ++i) {
            asIScriptFunction* candidate = nodeType->GetFactoryByIndex(i);
            if (candidate->GetParamCount() == wantedParameters) {
                Factory = candidate;
                break;
            }
        }

        if (!Factory) {
            return _Raise("type inside cachedcomponents has no suitable factory, expected one "
                          "with " +
                          std::to_string(wantedParameters) +
                          " parameters, type: " + nodeType->GetName());
        }

        // An added entity is just a candidate here, since it may still lack one of the other used
        // types.
        for (const auto& added : EngineComponentsAdded) {
            if (!_CreateNode(std::get<1>(added)))
                return false;
        }
        for (const auto& added : ScriptComponentsAdded) {
            const ObjectID entity = std::get<1>(added);
            // Entities in the engine list were already handled by the loop above, so asking again
            // would only repeat the component lookups and the node scan.
            if (!ListHasEntity(EngineComponentsAdded, entity) && !_CreateNode(entity))
                return false;
        }
        return true;
    }

    //! \returns false when a script exception was raised
    bool RemoveNodes() {
        if (EngineComponentsRemoved.empty() && ScriptComponentsRemoved.empty())
            return true;

        // The index advances only when a node stays. With nodes for entities 5, 7, 9 and 5
        // removed, node 9 moves to index 0 and the array becomes 9, 7; index 0 is then examined
        // again, so node 9 is not missed.
        for (asUINT i = 0; i < Nodes.GetSize();) {
            const auto entity = _NodeEntity(i);
            if (!entity)
                return false;

            // Losing a single used type is enough to drop the node. Null handles are excluded
            // first, so they can't match an entry in the lists.
            if (*entity != NULL_OBJECT && (ListHasEntity(EngineComponentsRemoved, *entity) ||
                                           ListHasEntity(ScriptComponentsRemoved, *entity))) {
                // SetValue on an array of handles takes a reference to the new node and releases
                // the old one, and RemoveLast releases the duplicate, so the counts stay balanced.
                Nodes.SetValue(i, Nodes.At(Nodes.GetSize() - 1));
                Nodes.RemoveLast();
            } else {
                ++i;
            }
        }
        return true;
    }

private:
    //! Raises a script exception on the calling context
    //! \returns false, for the caller to return at once
    bool _Raise(const std::string& message) {
        // SetException only marks the context; the C++ code carries on until it returns. That is
        // why false has to travel up through every caller.
        Context->SetException(message.c_str());
        return false;
    }

    const ScriptSystemUses& _Use(asUINT index) const {
        // The array holds the entries by value, so At points straight at the object and one cast
        // is enough. This relies on the element type check in ScriptSystemNodeHelper.
        return *static_cast<const ScriptSystemUses*>(Uses.At(index));
    }

    //! The entity of node number index; NULL_OBJECT for a null handle, which names no entity.
    //! Empty after raising an exception for a node without the id as its first property.
    std::optional<ObjectID> _NodeEntity(asUINT index) {
        // For an array of handles At gives the address of the slot, not the object, hence the
        // extra dereference compared with _Use.
        const auto* node = *static_cast<asIScriptObject* const*>(Nodes.At(index));
        if (!node)
            return NULL_OBJECT;

        if (node->GetPropertyCount() < 1) {
            _Raise("cachedcomponents number " + std::to_string(index) +
                   " doesn't have 'ObjectID id' as its first property");
            return std::nullopt;
        }

        // The property is read below as a raw ObjectID, so its script type must match exactly.
        // Only type and position are checked, not the property's name.
        const int propertyType = node->GetPropertyTypeId(0);
        if (propertyType != IntTypeId) {
            _Raise("cachedcomponents number " + std::to_string(index) +
                   " doesn't have 'ObjectID id' as its first property. Type " +
                   std::to_string(propertyType) +
                   " doesn't match ObjectID type: " + std::to_string(IntTypeId));
            return std::nullopt;
        }

        return *static_cast<const ObjectID*>(
            const_cast<asIScriptObject*>(node)->GetAddressOfProperty(0));
    }

    //! A component that the entity's node is made with
    struct NodeArgument {
        // One of ScriptObject and Native is set for each argument. _RunFactory takes a non-null
        // ScriptObject as the sign to pass a script handle; otherwise it passes Native with its
        // type id.
        asIScriptObject* ScriptObject = nullptr;
        void* Native = nullptr;
        int NativeTypeId = -1;
    };

    //! Makes the entity's node when it has every used component and no node yet
    //! \returns false when a script exception was raised
    bool _CreateNode(ObjectID entity) {
        std::vector<NodeArgument> arguments;
        arguments.reserve(Uses.GetSize());

        // Components are collected in the order of Uses, which is also the order in which the
        // factory receives them.
        for (asUINT i = 0; i < Uses.GetSize(); ++i) {
            const ScriptSystemUses& use = _Use(i);
            NodeArgument argument;

            if (use.UsesName) {
                if (!_FindScriptComponent(entity, use.Name.Get(), argument.ScriptObject))
                    return false;
                // A missing component is an ordinary outcome, not an error: the entity is skipped
                // and the caller goes on with the next one.
                if (!argument.ScriptObject)
                    return true;
            } else {
                _FindEngineComponent(entity, use.Type, argument);
                if (!argument.Native)
                    return true;
            }

            arguments.push_back(argument);
        }

        // The scan comes after the cheaper rejections above, as it walks the whole node array. It
        // also stops an entity listed for two new components from getting a second node. A
        // malformed node met on the way ends the run.
        for (asUINT i = 0; i < Nodes.GetSize(); ++i) {
            const auto existing = _NodeEntity(i);
            if (!existing)
                return false;
            if (*existing == entity)
                return true;
        }

        return _RunFactory(entity, arguments);
    }

    //! \returns false when a script exception was raised; component stays null when the entity
    //! has none
    bool _FindScriptComponent(ObjectID entity, const std::string& name,
                              asIScriptObject*& component) {
        // Newly added components are searched first, which saves asking the world for the holder.
        // The name must match too, because the list mixes all used script types.
        for (const auto& [object, id, holder] : ScriptComponentsAdded) {
            if (id == entity && holder->GetComponentType() == name) {
                component = object;
                return true;
            }
        }

        // Reached when the entity's component of this type is not among the additions, for example
        // when it was created earlier and another used type has just completed the set.
        ScriptComponentHolder* holder = World.GetScriptComponentHolder(name);
        if (!holder)
            return _Raise("systemcomponents has type that world doesn't have: " + name);

        // The holder keeps both alive; the references handed out here are not needed
        component = holder->Find(entity);
        if (component)
            component->Release();
        holder->Release();
        return true;
    }

    void _FindEngineComponent(ObjectID entity, uint16_t type, NodeArgument& argument) {
        // Both id and type are compared, since the list mixes every used engine type. A hit also
        // supplies the script type id needed to pass the raw pointer.
        for (const auto& [component, id, info] : EngineComponentsAdded) {
            if (id == entity && info.Type == type) {
                argument.Native = component;
                argument.NativeTypeId = info.ScriptType;
                return;
            }
        }

        const auto [component, info, known] =
            World.GetComponentWithType(entity, static_cast<COMPONENT_TYPE>(type));
        argument.Native = component;
        argument.NativeTypeId = info.ScriptType;
    }

    //! \returns false when a script exception was raised
    bool _RunFactory(ObjectID entity, const std::vector<NodeArgument>& arguments) {
        ScriptExecutor* executor = ScriptExecutor::GetFromEngine(Factory->GetEngine());
        // Copied into a string because AngelScript returns a pointer to a temporary buffer that a
        // later declaration request may overwrite.
        const std::string declaration = Factory->GetDeclaration();

        auto run = executor->PrepareCustomScriptRun(Factory, ScriptRunningSetup());
        if (!PassParameterToCustomRun(run, entity))
            return _Raise("failed to pass ObjectID as first param to factory func: " + declaration);

        for (size_t i = 0; i < arguments.size(); ++i) {
            const NodeArgument& argument = arguments[i];
            const bool passed =
                argument.ScriptObject
                    ? PassParameterToCustomRun(run, argument.ScriptObject)
                    : PassParameterToCustomRun(run, argument.Native, argument.NativeTypeId);
            if (!passed) {
                // The number counts components only: the first one is reported as 1 although it is
                // the factory's second parameter, after the entity id.
                return _Raise("failed to pass parameter number " + std::to_string(i + 1) +
                              "  to factory func: " + declaration);
            }
        }

        const auto result = executor->RunPreparedScript<asIScriptObject*>(run);
        if (result.Status != SCRIPT_CALL_STATUS::Success || !result.Value) {
            return _Raise("failed to create new cachedcomponent, factory function failed to run "
                          "or returned null, func: " +
                          declaration);
        }

        // InsertLast wants the address of the element, which for handles is the address of the
        // pointer. The array adds its own reference, so the node outlives the result.
        asIScriptObject* node = result.Value;
        Nodes.InsertLast(&node);
        return true;
    }

    asIScriptContext* Context;
    GameWorld& World;
    CScriptArray& Nodes;
    CScriptArray& Uses;
    // Script type id of a 32-bit int, which a node's first property must have to be read as an
    // ObjectID.
    const int IntTypeId;

    // Null until CreateNodes has chosen one; _RunFactory must not be called before that.
    asIScriptFunction* Factory = nullptr;

    EngineAdded EngineComponentsAdded;
    ScriptAdded ScriptComponentsAdded;
    EngineRemoved EngineComponentsRemoved;
    ScriptRemoved ScriptComponentsRemoved;
};

} // namespace

void ScriptSystemNodeHelper(GameWorld* world, void* cachedComponents, int cachedComponentsTypeId,
                            CScriptArray& systemComponents) {
    asIScriptContext* context = asGetActiveContext();
    // Without a context there is nothing to raise a script exception on, so this misuse alone is
    // reported as a C++ exception.
    if (!context) {
        throw InvalidState(
            "ScriptSystemNodeHelper: not called from a script function (no active context)");
    }

    const auto raise = [context](const std::string& message) {
        context->SetException(message.c_str());
    };

    if (!world) {
        raise("ScriptSystemNodeHelper: world reference is null");
        return;
    }

    asIScriptEngine* engine = context->GetEngine();

    const int usesType =
        ScriptTypeIdCache<ScriptSystemUses>::Get(ScriptExecutor::GetFromEngine(engine));
    // _Use casts the elements without looking at their type, so a wrong array has to be turned
    // away here.
    if (systemComponents.GetElementTypeId() != usesType) {
        raise("expected systemcomponents array to hold objects of type " +
              std::to_string(usesType) + " but it contains type " +
              std::to_string(systemComponents.GetElementTypeId()));
        return;
    }

    // A primitive type id has no type info, so the pointer may be null; the empty name then fails
    // the comparison and ends in the same error as another class.
    asITypeInfo* nodesType = engine->GetTypeInfoById(cachedComponentsTypeId);
    const char* nodesTypeName = nodesType ? nodesType->GetName() : "";
    if (std::strcmp(nodesTypeName, "array") != 0) {
        std::string message =
            "expected cachedcomponents to be an array type: array but it is type: ";
        message += nodesTypeName;
        raise(message);
        return;
    }
    // The type info is the same for an array and a handle to it; only this flag tells them apart.
    // It must be set because cachedComponents is read below as the address of a pointer.
    if (!(cachedComponentsTypeId & asTYPEID_OBJHANDLE)) {
        raise("expected cachedcomponents to be a handle to array type");
        return;
    }

    // The handle may sit in a script stack slot, which is only aligned to 4 bytes
    CScriptArray* nodes = nullptr;
    std::memcpy(&nodes, cachedComponents, sizeof(nodes));
    if (!nodes) {
        raise("ScriptSystemNodeHelper: cachedcomponents is a null handle");
        return;
    }

    const int nodeTypeId = nodesType->GetSubTypeId();
    asITypeInfo* nodeType = engine->GetTypeInfoById(nodeTypeId);
    // Primitive elements end here: an array of int, for instance, has no type info for its element
    // type.
    if (!nodeType) {
        raise("failed to get type inside cachedcomponents, id: " + std::to_string(nodeTypeId));
        return;
    }
    // Nodes are read as handles to script objects; anything else would be misread
    if (!(nodeTypeId & asTYPEID_OBJHANDLE) || !(nodeType->GetFlags() & asOBJ_SCRIPT_OBJECT)) {
        raise(std::string("expected cachedcomponents to hold handles to script objects, but it "
                          "holds type: ") +
              engine->GetTypeDeclaration(nodeTypeId, false));
        return;
    }

    NodeHelperRun run(context, *world, *nodes, systemComponents);
    run.GatherChanges();

    // A false result means that an exception is already set on the context, so removal is skipped
    // and nodes created before the failure stay in the array.
    if (run.CreateNodes(nodeType))
        run.RemoveNodes();
}

} // namespace Korvanesh
