#pragma once
// The parts from which new species names are put together
#include "Script/AngelScriptFwd.h"

#include <string>
#include <vector>

namespace zovira {

//! The name parts of "SpeciesNames.json". The "_v" lists hold the forms for a vowel, the "_c"
//! lists those for a consonant.
class SpeciesNameController {
public:
    //! Eight empty lists
    SpeciesNameController() = default;

    //! Reads the arrays "prefixcofix", "prefixes_v", "prefixes_c", "cofixes_v", "cofixes_c",
    //! "suffixes_c" and "suffixes_v"; a missing array gives an empty list, elements are read as
    //! text.
    //! \exception Korvanesh::Exception failedToLoadText(path) when the file cannot be opened
    //! \exception Json::RuntimeError for a syntax error (logged first)
    //! \exception Json::LogicError for a value of a type that cannot be converted
    explicit SpeciesNameController(const std::string& path);

    // Each getter gives a new script array<string> holding a copy of one list, or null when the
    // script engine cannot make one; they throw as makeScriptArray
    AngelScript::CScriptArray* getPrefixCofix() const;
    AngelScript::CScriptArray* getVowelPrefixes() const;
    AngelScript::CScriptArray* getConsonantPrefixes() const;
    AngelScript::CScriptArray* getVowelCofixes() const;
    AngelScript::CScriptArray* getConsonantCofixes() const;
    AngelScript::CScriptArray* getSuffixes() const;
    AngelScript::CScriptArray* getConsonantSuffixes() const;
    AngelScript::CScriptArray* getVowelSuffixes() const;

    std::vector<std::string> prefixcofix;
    std::vector<std::string> prefixes_v;
    std::vector<std::string> prefixes_c;
    std::vector<std::string> cofixes_v;
    std::vector<std::string> cofixes_c;
    //! Every consonant suffix followed by every vowel suffix
    std::vector<std::string> suffixes;
    std::vector<std::string> suffixes_c;
    std::vector<std::string> suffixes_v;
};

} // namespace zovira
