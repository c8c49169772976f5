#include "microbe_stage/lineage_component.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>

namespace zovira {
namespace {

//! The number of the next unnamed species; the worlds run on the main thread only
unsigned int nextUnnamedSpecies = 0;

std::string nameOrNextUnnamed(const std::string& name) {
    if (!name.empty())
        return name;
    std::string unnamed = "noname" + std::to_string(nextUnnamedSpecies);
    ++nextUnnamedSpecies;
    return unnamed;
}

} // namespace

SpeciesComponent::SpeciesComponent(const std::string& speciesName)
    : Component(TYPE), name(nameOrNextUnnamed(speciesName)) {}

SpeciesComponent::~SpeciesComponent() {
    if (organelles) {
        organelles->Release();
        organelles = nullptr;
    }
    if (avgCompoundAmounts) {
        avgCompoundAmounts->Release();
        avgCompoundAmounts = nullptr;
    }
}

} // namespace zovira
