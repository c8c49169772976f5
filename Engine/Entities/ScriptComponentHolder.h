#pragma once
// The components of one script-defined component type in a world
#include "Common/ReferenceCounted.h"
#include "Entities/EntityCommon.h"
#include "Script/AngelScriptFwd.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace Korvanesh {

using AngelScript::asIScriptFunction;
using AngelScript::asIScriptObject;
using AngelScript::CScriptArray;

class GameWorld;

//! Holds, per entity, the script object that the type's factory made, with the lists of
//! components created (Added) and released (Removed) since the world last emptied them, so that
//! script systems can build and drop their nodes. Scripts see it as "ScriptComponentHolder".
//!
//! Created by the world, which holds one reference while the type is registered; every
//! operation that hands the holder or a component to a caller adds a reference for it.
//! Used only from the thread that ticks the world.
class ScriptComponentHolder : public ReferenceCounted {
    friend GameWorld;

public:
    using Entry = std::tuple<asIScriptObject*, ObjectID>;

    //! Releases every component and the factory
    ~ScriptComponentHolder() override;

    //! A new component for the entity, made by the factory with the world as its argument
    //! \returns the component with a reference for the caller; null (logged) when the entity
    //! already has one or the factory fails
    asIScriptObject* Create(ObjectID entity);
    //! The entity's component with a reference for the caller, null when it has none
    asIScriptObject* Find(ObjectID entity);

    //! Drops the entity's component, recording it in Removed
    //! \returns false when the entity has none
    bool ReleaseComponent(ObjectID entity);
    //! ReleaseComponent under the name scripts know
    bool Destroy(ObjectID entity) { return ReleaseComponent(entity); }

    //! Drops every component without recording anything; both lists are emptied
    void ReleaseAllComponents();

    //! The entities with a component, in increasing order, as a new "array<ObjectID>" for the
    //! caller; null when the script library makes no array
    //! \exception InvalidArgument when the script engine does not know "array<ObjectID>"
    CScriptArray* GetIndex() const;

    const std::string& GetComponentType() const { return ComponentType; }

    //! Created since the lists were last emptied, in creation order. The pointers carry no
    //! reference.
    const std::vector<Entry>& GetAdded() const { return Added; }
    //! Released since the lists were last emptied. Only the ids may be used: the objects may be
    //! gone.
    const std::vector<Entry>& GetRemoved() const { return Removed; }

protected:
    //! Takes over the caller's reference to the factory
    //! \exception InvalidArgument for a null factory
    ScriptComponentHolder(const std::string& name, asIScriptFunction* factory, GameWorld* world);

    //! Empties Added and Removed
    void ClearAddedAndRemoved();

    //! The world is going away while others still hold this holder: its components go and
    //! Create fails from now on
    void DetachFromWorld();

private:
    std::string ComponentType;

    //! One reference owned
    asIScriptFunction* Factory;

    //! Not owned; null once the world has gone
    GameWorld* World;

    //! One reference owned per object
    std::map<ObjectID, asIScriptObject*> Index;

    std::vector<Entry> Added;
    std::vector<Entry> Removed;
};

} // namespace Korvanesh
