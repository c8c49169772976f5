#pragma once
// The components that scripts give to agents and to what cells touch and engulf
#include "Entities/Component.h"
#include "Entities/EntityCommon.h"

#include <string>
#include <utility>

namespace zovira {

//! Marks an entity as an agent, with the species and the entity that emitted it
class AgentProperties : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10010);

    //! Empty names and no parent entity
    AgentProperties() : Component(TYPE) {}

    void setSpeciesName(std::string newString) { speciesName = std::move(newString); }
    void setParentEntity(Korvanesh::ObjectID parentId) { parentEntity = parentId; }
    void setAgentType(std::string newString) { agentType = std::move(newString); }

    std::string getSpeciesName() const { return speciesName; }
    Korvanesh::ObjectID getParentEntity() const { return parentEntity; }
    std::string getAgentType() const { return agentType; }

private:
    std::string speciesName;
    std::string agentType;
    Korvanesh::ObjectID parentEntity = Korvanesh::NULL_OBJECT;
};

//! The size by which a cell can engulf the entity
class EngulfableComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10012);

    //! Size 0 until scripts set it
    EngulfableComponent() : Component(TYPE) {}

    float getSize() const { return size; }
    void setSize(float newSize) { size = newSize; }

private:
    float size = 0.f;
};

//! The damage the entity does on contact, and whether the contact destroys it
class DamageOnTouchComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10014);

    //! No damage, not destroyed on contact
    DamageOnTouchComponent() : Component(TYPE) {}

    //! The stored damage, held as a float
    double getDamage() const { return damage; }
    //! Stores the damage reduced to float precision
    void setDamage(double newDamage) { damage = static_cast<float>(newDamage); }
    bool getDeletes() const { return deletes; }
    void setDeletes(bool newDeletes) { deletes = newDeletes; }

private:
    float damage = 0.f;
    bool deletes = false;
};

} // namespace zovira
