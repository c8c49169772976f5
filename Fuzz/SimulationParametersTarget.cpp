// Fuzzes the readers of the six simulation data files through SimulationParameters::init, as
// the game reads them. The input's first byte picks the file (Compounds, BioProcesses, Biomes,
// Species, SpeciesNames, StartingCompounds, in that order), the rest becomes its content; the
// other files keep a small valid content. Bad content must end in the readers' own errors, and
// a failed read must leave every piece of the data as it was.
#include "microbe_stage/simulation_parameters.h"

#include "Common/Exceptions.h"

#include "FuzzSupport.h"

#include <json/value.h>

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct DataFile {
    const char* Name;
    //! What the file holds while another one is fuzzed
    const char* Valid;
};

const std::array<DataFile, 6> FILES{{
    {"Compounds.json",
     R"({"atp": {}, "glucose": {"isCloud": true}, "oxygen": {"isEnvironmental": true}})"},
    {"BioProcesses.json", "{}"},
    {"Biomes.json", "{}"},
    {"Species.json", "{}"},
    {"SpeciesNames.json", "{}"},
    {"StartingCompounds.json", "{}"},
}};

const std::string FOLDER = "Data/Scripts/SimulationParameters/MicrobeStage/";

void WriteDataFile(const DataFile& file, const char* content, size_t size) {
    std::ofstream out(FOLDER + file.Name, std::ios::binary | std::ios::trunc);
    out.write(content, static_cast<std::streamsize>(size));
    if (!out)
        std::abort();
}

void WriteValid(const DataFile& file) {
    WriteDataFile(file, file.Valid, std::char_traits<char>::length(file.Valid));
}

template <class T>
void AddNames(const zovira::TJsonRegistry<T>& registry, std::string& text) {
    for (uint64_t id = 0; id < registry.getSize(); ++id)
        text += registry.getInternalName(id) + '\n';
    text += "--\n";
}

void AddTexts(const std::vector<std::string>& texts, std::string& text) {
    for (const std::string& item : texts)
        text += item + '\n';
    text += "--\n";
}

//! Every piece of the held data as text
std::string HeldData() {
    using zovira::SimulationParameters;
    std::string text;
    AddNames(SimulationParameters::compoundRegistry, text);
    AddNames(SimulationParameters::bioProcessRegistry, text);
    AddNames(SimulationParameters::biomeRegistry, text);
    AddNames(SimulationParameters::speciesRegistry, text);
    const zovira::SpeciesNameController& names = SimulationParameters::speciesNameController;
    for (const auto* list : {&names.prefixcofix, &names.prefixes_v, &names.prefixes_c,
                             &names.cofixes_v, &names.cofixes_c, &names.suffixes})
        AddTexts(*list, text);
    const std::map<uint64_t, uint32_t> starting(SimulationParameters::startingCompounds.begin(),
                                                SimulationParameters::startingCompounds.end());
    for (const auto& [compound, amount] : starting)
        text += std::to_string(compound) + '=' + std::to_string(amount) + '\n';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The game reads its data from the working folder: a private one holds it
    std::string folder =
        (std::filesystem::temp_directory_path() / "SimulationParametersFuzz-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        std::abort();
    static const std::filesystem::path Scratch = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Scratch, ignored);
    });
    std::filesystem::current_path(folder);
    std::filesystem::create_directories(FOLDER);

    for (const DataFile& file : FILES)
        WriteValid(file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;

    const DataFile& target = FILES[data[0] % FILES.size()];
    WriteDataFile(target, reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string before = HeldData();
    bool failed = false;
    try {
        zovira::SimulationParameters::init();
    } catch (const Json::Exception&) {
        // Syntax errors and values of the wrong type
        failed = true;
    } catch (const Korvanesh::Exception&) {
        // Compound names that the compounds lack
        failed = true;
    }
    if (failed)
        Korvanesh::Fuzz::Expect(HeldData() == before, "a failed read keeps the held data");

    WriteValid(target);
    return 0;
}
