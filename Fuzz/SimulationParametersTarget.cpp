// Fuzzes the readers of the six simulation data files through SimulationParameters::init, as
// the game reads them. The input's first byte picks the file (Compounds, BioProcesses, Biomes,
// Lineages, LineageNames, StartingCompounds, in that order), the rest becomes its content; the
// other files keep a small valid content. Bad content must end in the readers' own errors.
#include "microbe_stage/simulation_parameters.h"

#include "Exceptions.h"

#include <json/value.h>

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    {"Lineages.json", "{}"},
    {"LineageNames.json", "{}"},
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

    try {
        zovira::SimulationParameters::init();
    } catch (const Json::Exception&) {
        // Syntax errors and values of the wrong type
    } catch (const Korvanesh::Exception&) {
        // Compound names that the compounds lack
    }

    WriteValid(target);
    return 0;
}
