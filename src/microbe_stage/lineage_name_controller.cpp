/*
 * Loads lists of name parts from a JSON file and hands them to scripts. The constructor turns each
 * JSON array into a vector of strings, and each getter copies one of those vectors into a new
 * script array through makeTextArray, so a script that edits its array leaves the vectors as they
 * were.
 */
#include "microbe_stage/lineage_name_controller.h"

#include "microbe_stage/json_registry.h"
#include "scripting/script_arrays.h"

#include <string>
#include <vector>

namespace zovira {
namespace {

//! The elements of the array, each read as text
std::vector<std::string> readTexts(const Json::Value& array) {
    std::vector<std::string> list;
    // A missing member reads as a null value of size 0, so the list comes back empty without a
    // special case.
    for (Json::ArrayIndex i = 0; i < array.size(); ++i)
        list.push_back(array[i].asString());
    return list;
}

AngelScript::CScriptArray* makeTextArray(const std::vector<std::string>& list) {
    return makeScriptArray(list.begin(), list.end(), "array<string>");
}

} // namespace

SpeciesNameController::SpeciesNameController(const std::string& path) {
    const Json::Value data = readJsonFile(path, "SpeciesNames.json");

    prefixcofix = readTexts(data["prefixcofix"]);
    prefixes_v = readTexts(data["prefixes_v"]);
    prefixes_c = readTexts(data["prefixes_c"]);
    cofixes_v = readTexts(data["cofixes_v"]);
    cofixes_c = readTexts(data["cofixes_c"]);
    suffixes_c = readTexts(data["suffixes_c"]);
    suffixes_v = readTexts(data["suffixes_v"]);
    // The joined list is copied here once, so both suffix lists have to be read before it. A later
    // change to either of them does not reach it.
    suffixes = suffixes_c;
    suffixes.insert(suffixes.end(), suffixes_v.begin(), suffixes_v.end());
}

AngelScript::CScriptArray* SpeciesNameController::getPrefixCofix() const {
    return makeTextArray(prefixcofix);
}

AngelScript::CScriptArray* SpeciesNameController::getVowelPrefixes() const {
    return makeTextArray(prefixes_v);
}

AngelScript::CScriptArray* SpeciesNameController::getConsonantPrefixes() const {
    return makeTextArray(prefixes_c);
}

AngelScript::CScriptArray* SpeciesNameController::getVowelCofixes() const {
    return makeTextArray(cofixes_v);
}

AngelScript::CScriptArray* SpeciesNameController::getConsonantCofixes() const {
    return makeTextArray(cofixes_c);
}

AngelScript::CScriptArray* SpeciesNameController::getSuffixes() const {
    return makeTextArray(suffixes);
}

AngelScript::CScriptArray* SpeciesNameController::getConsonantSuffixes() const {
    return makeTextArray(suffixes_c);
}

AngelScript::CScriptArray* SpeciesNameController::getVowelSuffixes() const {
    return makeTextArray(suffixes_v);
}

} // namespace zovira
