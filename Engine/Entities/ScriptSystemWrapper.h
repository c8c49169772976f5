#pragma once
// Systems written in script: the wrapper through which a world calls them, the component types
// a system uses, and the helper that keeps a system's nodes in step with the world
#include "Entities/EntityCommon.h"
#include "Script/AngelScriptFwd.h"
#include "Script/ScriptValueText.h"

#include <cstdint>
#include <string>

namespace Korvanesh {

using AngelScript::asIScriptFunction;
using AngelScript::asIScriptObject;
using AngelScript::CScriptArray;

class GameWorld;

//! A script object implementing "ScriptSystem", registered with a world under a name. Calls the
//! object's methods by name: Init, Release, Run, CreateAndDestroyNodes and Clear, which every
//! system has (a missing one is logged), and the optional Suspend and Resume. Run and
//! CreateAndDestroyNodes, called every tick, are looked up once. A failed call is logged and
//! changes nothing.
class ScriptSystemWrapper {
public:
    //! Takes over the caller's reference to the object
    //! \exception InvalidArgument for a null object
    ScriptSystemWrapper(const std::string& name, asIScriptObject* object);
    //! Logs an error when Release did not succeed before
    ~ScriptSystemWrapper();

    ScriptSystemWrapper(const ScriptSystemWrapper&) = delete;
    ScriptSystemWrapper& operator=(const ScriptSystemWrapper&) = delete;

    void Init(GameWorld* world);
    //! On success the object is dropped; otherwise it stays
    void Release();

    void Run();
    void CreateAndDestroyNodes();
    void Clear();
    void Suspend();
    void Resume();

    //! The system's object with a reference for the caller, null after Release
    asIScriptObject* GetASImplementationObject();

    const std::string& GetName() const { return Name; }

protected:
    void _ReleaseCachedFunctions();

private:
    //! The object's method of that name, null (logged when required) when there is none
    asIScriptFunction* _FindMethod(const char* name, bool required) const;
    //! Runs the method with the arguments; logs a failed call
    template <class... Args>
    void _CallMethod(asIScriptFunction* method, const char* name, Args&&... args);
    //! Looks the method up (once, for a cached one) and runs it
    void _CallCachedMethod(asIScriptFunction*& cache, const char* name);

    std::string Name;

    //! One reference owned; null after a successful Release
    asIScriptObject* ImplementationObject;

    //! Each holds one reference once looked up
    asIScriptFunction* RunMethod = nullptr;
    asIScriptFunction* CreateAndDestroyNodesMethod = nullptr;
};

//! One component type that a script system uses: a type compiled into the world (Type) or a
//! script-defined type (Name). A script value type, so its name is kept without alignment
//! needs.
struct ScriptSystemUses {
    //! The default entry names nothing usable
    ScriptSystemUses() = default;
    explicit ScriptSystemUses(const std::string& name) : Name(name), UsesName(true) {}
    explicit ScriptSystemUses(uint16_t type) : Type(type), Name(std::string()), UsesName(false) {}

    //! COMPONENT_TYPE of a compiled type; 0xFFFF for a script type
    uint16_t Type = 0xFFFF;
    ScriptValueText Name{std::string("invalid")};
    bool UsesName = true;
};

//! Called by a script system's CreateAndDestroyNodes: makes a node in the node array for every
//! entity that has just got all the used component types and has no node yet, then drops the
//! nodes of entities that lost one of them (the last node takes the dropped one's place). A
//! node's class has the entity id as its first property and a factory taking the id and the
//! components in the order of systemComponents. Null nodes are passed over.
//!
//! Registered for scripts as "void ScriptSystemNodeHelper(GameWorld@ world, ?&in
//! cachedcomponents, array<ScriptSystemUses> &in systemcomponents)", where cachedcomponents is
//! the node array as a handle. Misuse raises a script exception on the calling context; what
//! was done before it stays.
//! \exception InvalidState when no script is running
void ScriptSystemNodeHelper(GameWorld* world, void* cachedComponents, int cachedComponentsTypeId,
                            CScriptArray& systemComponents);

} // namespace Korvanesh
