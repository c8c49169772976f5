/*
 * Fills a scratch folder with one small set of simulation data, so that tests can compare what the
 * game loads with values they know. The constructor writes the whole set through Set, and a test
 * then replaces, drops or adds files before the game reads them. The texts depend on one another
 * by key: the process, biome, species and starting compounds name compounds of COMPOUNDS.
 */
#include "Support/ParameterFiles.h"

namespace zovira::Test {
namespace {

const char* COMPOUNDS = R"({
    "glucose": {"name": "Glucose", "volume": 1.5, "isCloud": true, "isUseful": true,
                "isEnvironmental": false, "colour": {"r": 0.9, "g": 0.8, "b": 0.7}},
    "oxygen": {"name": "Oxygen", "volume": 1.0, "isCloud": false, "isUseful": false,
               "isEnvironmental": true, "colour": {"r": 0.1, "g": 0.2, "b": 0.3}},
    "atp": {"name": "ATP", "volume": 1.0, "isCloud": false, "isUseful": true,
            "isEnvironmental": false, "colour": {"r": 1.0, "g": 0.5, "b": 0.0}}
})";

const char* PROCESSES = R"({
    "respiration": {"name": "Respiration", "inputs": {"oxygen": 2.0, "glucose": 1.0},
                    "outputs": {"atp": 10.0}}
})";

// Zeta carries a full set of values and alpha just a name and two empty collections, so a rich and
// a bare chunk are both read. Zeta stands first, so file order and key order differ.
const char* BIOMES = R"({
    "reef": {
        "name": "Reef",
        "background": "reef_background",
        "lightPower": 2.5,
        "colors": {
            "specularColors": {"r": 0.1, "g": 0.2, "b": 0.3, "a": 0.5},
            "diffuseColors": {"r": 0.4, "g": 0.5, "b": 0.6},
            "upperAmbientColor": {"r": 0.7, "g": 0.8, "b": 0.9},
            "lowerAmbientColor": {"r": 0.25, "g": 0.5, "b": 0.75}
        },
        "compounds": {"oxygen": {"amount": 40, "density": 0.5, "dissolved": 0.25}},
        "chunks": {
            "zeta": {"name": "Zeta chunk", "density": 0.125, "dissolves": false, "radius": 3,
                     "chunkScale": 2.0, "mass": 11, "size": 12, "ventAmount": 0.5,
                     "damages": 0.75, "deleteOnTouch": true,
                     "compounds": {"glucose": {"amount": 2.9}},
                     "meshes": [{"mesh": "zeta_a.mesh", "texture": "zeta_a.png"},
                                {"mesh": "zeta_b.mesh", "texture": "zeta_b.png"}]},
            "alpha": {"name": "Alpha chunk", "compounds": {}, "meshes": []}
        }
    }
})";

const char* SPECIES = R"({
    "plain": {"name": "Plain cell", "genus": "Planus", "epithet": "simplex",
              "spawnDensity": 0.25, "population": 40, "membranetype": 2,
              "colour": {"r": 0.2, "g": 0.4, "b": 0.6, "a": 0.8},
              "startingCompounds": {"glucose": 5, "atp": 9}}
})";

// With one entry in each list, a name put together by random picks still has a known outcome.
const char* NAMES = R"({
    "prefixcofix": ["Pc"], "prefixes_v": ["Pv"], "prefixes_c": ["Pk"], "cofixes_v": ["Cv"],
    "cofixes_c": ["Ck"], "suffixes_c": ["Sk"], "suffixes_v": ["Sv"]
})";

const char* STARTING = R"({"glucose": 3, "atp": 7})";

} // namespace

// The path must stay relative: joined to the scratch folder it lies inside, while an absolute one
// would replace the folder's path.
const std::string ParameterFiles::FOLDER = "./Data/Scripts/SimulationParameters/MicrobeStage/";

ParameterFiles::ParameterFiles() {
    Set("Compounds.json", COMPOUNDS);
    Set("BioProcesses.json", PROCESSES);
    Set("Biomes.json", BIOMES);
    Set("Species.json", SPECIES);
    Set("SpeciesNames.json", NAMES);
    Set("StartingCompounds.json", STARTING);
}

void ParameterFiles::Set(const std::string& file, const std::string& content) const {
    Write(FOLDER + file, content);
}

// Dropping a file that is already gone is no error, as std::filesystem::remove then just returns
// false.
void ParameterFiles::Drop(const std::string& file) const {
    Remove(FOLDER + file);
}

void ParameterFiles::WriteModule(const std::string& source) const {
    // The descriptor below lists this file under sourcefiles, so the two names must change
    // together.
    Write("Data/Scripts/microbe_stage.as", source);
    Write("Data/Scripts/microbe_stage.korgm", "Version = \"1\";\n"
                                              "o GameModule \"microbe_stage\" {\n"
                                              "l properties {\n}\n"
                                              "t sourcefiles {\nmicrobe_stage.as\n}\n"
                                              "}\n");
}

} // namespace zovira::Test
