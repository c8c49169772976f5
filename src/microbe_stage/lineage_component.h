#pragma once
// The component that records one species
#include "Script/AngelScriptFwd.h"
#include "microbe_stage/membrane_type.h"

#include "Common/Types/Types.h"
#include "Entities/Component.h"

#include <cstdint>
#include <string>

namespace zovira {

//! One species: its organelle layout, average compound amounts, looks, names and behaviour
//! values. A species is an entity of its own holding this component, in the cell-stage world and
//! in the editor world. Scripts read and write every field; no system changes them.
class SpeciesComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10005);

    //! \param speciesName the species' name; an empty one gives the next unused "noname<N>" of the
    //! process, counted from noname0 across every world
    explicit SpeciesComponent(const std::string& speciesName);
    //! Releases the component's references to organelles and avgCompoundAmounts
    ~SpeciesComponent();

    //! The organelle layout ("array<SpeciesStoredOrganelleType@>"); the component holds one
    //! reference while it is set
    AngelScript::CScriptArray* organelles = nullptr;
    //! The average compound amounts (a script dictionary); the component holds one reference
    //! while it is set
    AngelScript::CScriptDictionary* avgCompoundAmounts = nullptr;
    Korvanesh::Float4 colour{1.f, 0.f, 1.f, 1.f};
    bool isBacteria = false;
    MEMBRANE_TYPE speciesMembraneType = MEMBRANE;
    std::string name;
    std::string genus;
    std::string epithet;
    std::string stringCode;
    double aggression = 0.0;
    double fear = 0.0;
    double activity = 0.0;
    double focus = 0.0;
    double opportunism = 0.0;
    int32_t population = 50;
    int32_t generation = 0;
};

} // namespace zovira
