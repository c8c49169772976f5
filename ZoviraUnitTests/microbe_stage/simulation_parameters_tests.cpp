/*
 * Checks how the JSON data files become the registries, name lists and starting compounds that
 * SimulationParameters holds. ParameterFiles supplies contents for the six files; a test may
 * replace or drop some, calls init, and compares the result with known values or expects an
 * exception. That result is static and shared, so each test builds its own ParameterFiles and
 * calls init instead of relying on data left by another. Compound names in the process, biome,
 * species and starting compound files turn into ids of the compound registry. Getters that return
 * script arrays also need a live ScriptExecutor.
 */
#include "microbe_stage/simulation_parameters.h"

#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/ParameterFiles.h"
#include "Support/ScriptArrays.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <map>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Message;
using Catch::Matchers::StartsWith;

namespace {

using Korvanesh::Float4;

const Biome& Reef() {
    return SimulationParameters::biomeRegistry.getTypeData(
        SimulationParameters::biomeRegistry.getTypeId("reef"));
}

// Looks the id up by name, as ids shift when a compound is added before it.
uint64_t IdOfCompound(const std::string& name) {
    return SimulationParameters::compoundRegistry.getTypeId(name);
}

//! The reef biome with one chunk holding glucose of the amount, given as JSON
std::string BiomeWithChunkAmount(const std::string& amount) {
    // The amount is pasted in as raw JSON, so a text value must bring its own quotes. The six
    // closing braces match glucose, compounds, the chunk, chunks, reef and the outer object.
    return R"({"reef": {"chunks": {"only": {"compounds": {"glucose": {"amount": )" + amount +
           "}}}}}}";
}

} // namespace

TEST_CASE("Simulation parameters read every member of the six files", "[parameters]") {
    // Without a Set call the files keep the default contents of ParameterFiles, against which the
    // values below are compared.
    ParameterFiles files;
    SimulationParameters::init();

    const auto& compounds = SimulationParameters::compoundRegistry;
    // REQUIRE, since the entries read below exist only if the size is right. Ids follow the sorted
    // names: atp 0, glucose 1, oxygen 2.
    REQUIRE(compounds.getSize() == 3);
    CHECK(compounds.getInternalName(0) == "atp");
    CHECK(compounds.getInternalName(1) == "glucose");
    CHECK(compounds.getInternalName(2) == "oxygen");
    const Compound& glucose = compounds.getTypeData(1);
    CHECK(glucose.displayName == "Glucose");
    CHECK(glucose.volume == 1.5);
    CHECK(glucose.isCloud);
    CHECK(compounds.getTypeData(2).isEnvironmental);

    const auto& processes = SimulationParameters::bioProcessRegistry;
    REQUIRE(processes.getSize() == 1);
    const BioProcess& respiration = processes.getTypeData(0);
    CHECK(respiration.internalName == "respiration");
    CHECK(respiration.displayName == "Respiration");
    // The names in the file have become ids: 1 of glucose (id 1) and 2 of oxygen (id 2) give 10 of
    // atp (id 0).
    CHECK(respiration.inputs == std::map<uint64_t, double>{{1, 1.0}, {2, 2.0}});
    CHECK(respiration.outputs == std::map<uint64_t, double>{{0, 10.0}});

    REQUIRE(SimulationParameters::biomeRegistry.getSize() == 1);
    const Biome& reef = Reef();
    CHECK(reef.displayName == "Reef");
    CHECK(reef.background == "reef_background");
    CHECK(reef.lightPower == 2.5f);
    // A biome colour has alpha 1, even when the file gives one
    CHECK(reef.specularColors == Float4(0.1f, 0.2f, 0.3f, 1.0f));
    CHECK(reef.diffuseColors == Float4(0.4f, 0.5f, 0.6f, 1.0f));
    CHECK(reef.upperAmbientColor == Float4(0.7f, 0.8f, 0.9f, 1.0f));
    CHECK(reef.lowerAmbientColor == Float4(0.25f, 0.5f, 0.75f, 1.0f));
    REQUIRE(reef.compounds.size() == 1);
    const BiomeCompoundData& oxygen = reef.compounds.at(2);
    CHECK(oxygen.amount == 40);
    CHECK(oxygen.density == 0.5);
    CHECK(oxygen.dissolved == 0.25);

    // Chunks are numbered by their sorted keys, which are not kept; a member that is missing
    // reads as 0 or false, not as the default of a chunk made without a file
    REQUIRE(reef.chunks.size() == 2);
    const ChunkData& alpha = reef.chunks.at(0);
    CHECK(alpha.name == "Alpha chunk");
    CHECK(alpha.density == 0.0);
    CHECK_FALSE(alpha.dissolves);
    CHECK(alpha.chunkScale == 0.0);
    CHECK(alpha.ventAmount == 0.0);
    CHECK(alpha.compounds.empty());
    CHECK(alpha.meshes.empty());

    const ChunkData& zeta = reef.chunks.at(1);
    CHECK(zeta.name == "Zeta chunk");
    CHECK(zeta.density == 0.125);
    CHECK_FALSE(zeta.dissolves);
    CHECK(zeta.radius == 3);
    CHECK(zeta.chunkScale == 2.0);
    CHECK(zeta.mass == 11);
    CHECK(zeta.size == 12);
    CHECK(zeta.ventAmount == 0.5);
    CHECK(zeta.damages == 0.75);
    CHECK(zeta.deleteOnTouch);
    REQUIRE(zeta.compounds.size() == 1);
    // The compound is keyed by its id and keeps its name as well.
    CHECK(zeta.compounds.at(1).amount == 2.0);
    CHECK(zeta.compounds.at(1).name == "glucose");
    CHECK(zeta.meshes == std::vector<std::pair<std::string, std::string>>{
                             {"zeta_a.mesh", "zeta_a.png"}, {"zeta_b.mesh", "zeta_b.png"}});

    REQUIRE(SimulationParameters::speciesRegistry.getSize() == 1);
    const Species& plain = SimulationParameters::speciesRegistry.getTypeData(0);
    CHECK(plain.internalName == "plain");
    CHECK(plain.displayName == "Plain cell");
    CHECK(plain.genus == "Planus");
    CHECK(plain.epithet == "simplex");
    CHECK(plain.spawnDensity == 0.25);
    CHECK(plain.population == 40);
    CHECK(plain.membranetype == 2);
    // Alpha 0.8 comes from the file here, while biome colours are fixed at 1.
    CHECK(plain.colour == Float4(0.2f, 0.4f, 0.6f, 0.8f));
    CHECK(plain.startingCompounds == std::map<uint64_t, uint32_t>{{0, 9}, {1, 5}});

    const SpeciesNameController& names = SimulationParameters::speciesNameController;
    using Texts = std::vector<std::string>;
    // Each list holds a different text, so two lists swapped by the loader would show.
    CHECK(names.prefixcofix == Texts{"Pc"});
    CHECK(names.prefixes_v == Texts{"Pv"});
    CHECK(names.prefixes_c == Texts{"Pk"});
    CHECK(names.cofixes_v == Texts{"Cv"});
    CHECK(names.cofixes_c == Texts{"Ck"});
    CHECK(names.suffixes_c == Texts{"Sk"});
    CHECK(names.suffixes_v == Texts{"Sv"});

    CHECK(SimulationParameters::startingCompounds ==
          std::unordered_map<uint64_t, uint32_t>{{0, 7}, {1, 3}});
}

TEST_CASE("Chunk compound amounts become whole unsigned 32-bit numbers", "[parameters]") {
    ParameterFiles files;
    // The test runs once per row. The number is cut towards zero to a signed 64-bit integer, and
    // its low 32 bits are kept: -2.9 becomes -2 and then 4294967296 - 2 = 4294967294; 4294967298.5
    // becomes 4294967298 and then 4294967298 - 4294967296 = 2. true counts as 1 and null as 0. The
    // expected values are doubles, which hold whole numbers of this size exactly.
    const auto [amount, expected] = GENERATE(table<std::string, double>({
        {"2.9", 2.0},
        {"-1", 4294967295.0},
        {"-2.9", 4294967294.0},
        {"0", 0.0},
        {"4294967295", 4294967295.0},
        {"4294967296", 0.0},
        {"4294967298.5", 2.0},
        {"9.2e18", 2643984384.0},
        {"true", 1.0},
        {"null", 0.0},
    }));
    CAPTURE(amount);

    files.Set("Biomes.json", BiomeWithChunkAmount(amount));
    SimulationParameters::init();
    CHECK(Reef().chunks.at(0).compounds.at(IdOfCompound("glucose")).amount == expected);
}

TEST_CASE("Chunk compound amounts that are no number in the signed 64-bit range fail",
          "[parameters]") {
    ParameterFiles files;
    // The first four are numbers outside -9223372036854775808 to 9223372036854775807:
    // 9223372036854775808 is one past the end, while 9.2e18 in the test above still fits. The last
    // three are a text, an object and an array, which JsonCpp does not convert to an integer.
    const std::string amount =
        GENERATE(as<std::string>{}, "9.3e18", "-9.3e18", "9223372036854775808",
                 "18446744073709551615", R"("many")", "{}", "[2]");
    CAPTURE(amount);

    files.Set("Biomes.json", BiomeWithChunkAmount(amount));
    CHECK_THROWS_AS(SimulationParameters::init(), Json::LogicError);
}

TEST_CASE("Biome and chunk lookups answer defaults for what they lack and add nothing",
          "[parameters]") {
    ParameterFiles files;
    SimulationParameters::init();
    // The getters of keys build script arrays and throw InvalidState without an executor, so it
    // must live as long as they are called.
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    const Biome& reef = Reef();
    const uint64_t atp = IdOfCompound("atp");
    const uint64_t oxygen = IdOfCompound("oxygen");

    CHECK(TakeScriptArray<uint64_t>(reef.getCompoundKeys()) == std::vector<uint64_t>{oxygen});
    // atp is no compound of the reef, so the answer is a default entry with density 1.
    const BiomeCompoundData& missing = reef.getCompound(atp);
    CHECK(missing.amount == 0);
    CHECK(missing.density == 1.0);
    CHECK(missing.dissolved == 0.0);
    // Asked again after the lookup: had it inserted atp, there would now be two keys.
    CHECK(TakeScriptArray<uint64_t>(reef.getCompoundKeys()) == std::vector<uint64_t>{oxygen});
    CHECK(reef.compounds.size() == 1);
    CHECK(reef.getCompound(oxygen).dissolved == 0.25);
    // Same address: a stored compound is returned as the entry itself, not as a copy.
    CHECK(&reef.getCompound(oxygen) == &reef.compounds.at(oxygen));

    CHECK(TakeScriptArray<uint64_t>(reef.getChunkKeys()) == std::vector<uint64_t>{0, 1});
    // The chunks are 0 and 1, so 7 is missing. These are the defaults of the type: dissolves is
    // true and density 1, unlike the alpha chunk, whose members missing in the file were read as
    // false and 0.
    const ChunkData& fresh = reef.getChunk(7);
    CHECK(fresh.name.empty());
    CHECK(fresh.density == 1.0);
    CHECK(fresh.dissolves);
    CHECK(fresh.chunkScale == 1.0);
    CHECK(fresh.ventAmount == 3.0);
    CHECK(fresh.damages == 0.0);
    CHECK_FALSE(fresh.deleteOnTouch);
    CHECK(TakeScriptArray<uint64_t>(reef.getChunkKeys()) == std::vector<uint64_t>{0, 1});
    CHECK(reef.chunks.size() == 2);

    const ChunkData& zeta = reef.getChunk(1);
    CHECK(TakeScriptArray<uint64_t>(zeta.getCompoundKeys()) ==
          std::vector<uint64_t>{IdOfCompound("glucose")});
    // The same rule one level down: zeta holds glucose, so atp gives amount 0 and an empty name,
    // and the keys stay as they were.
    const ChunkCompoundData& none = zeta.getCompound(atp);
    CHECK(none.amount == 0.0);
    CHECK(none.name.empty());
    CHECK(TakeScriptArray<uint64_t>(zeta.getCompoundKeys()) ==
          std::vector<uint64_t>{IdOfCompound("glucose")});
    CHECK(zeta.compounds.size() == 1);
}

TEST_CASE("Chunk meshes and textures by index", "[parameters]") {
    ParameterFiles files;
    SimulationParameters::init();
    const ChunkData& zeta = Reef().getChunk(1);

    REQUIRE(zeta.getMeshListSize() == 2);
    CHECK(zeta.getMesh(0) == "zeta_a.mesh");
    CHECK(zeta.getMesh(1) == "zeta_b.mesh");
    CHECK(zeta.getTexture(1) == "zeta_b.png");

    // 2 is the first index past the two meshes; 18446744073709551615 is the largest 64-bit value,
    // which would wrap to 0 if 1 were added. The message must show either one in full.
    for (const uint64_t index : {uint64_t{2}, uint64_t{18446744073709551615u}}) {
        CHECK_THROWS_MATCHES(
            zeta.getMesh(index), Korvanesh::InvalidArgument,
            Message("Mesh at index " + std::to_string(index) + " does not exist!"));
        CHECK_THROWS_MATCHES(
            zeta.getTexture(index), Korvanesh::InvalidArgument,
            Message("Texture at index " + std::to_string(index) + " does not exist!"));
    }
    CHECK(zeta.getMeshListSize() == 2);
}

TEST_CASE("Species name lists", "[parameters]") {
    ParameterFiles files;
    // The two values of prefixes_v are no strings and are read as their text, "1" and "true".
    // Lists left out of the file come out empty.
    files.Set("SpeciesNames.json",
              R"({"suffixes_c": ["x", "y"], "suffixes_v": ["z"], "prefixes_v": [1, true]})");
    SimulationParameters::init();
    const SpeciesNameController& names = SimulationParameters::speciesNameController;
    using Texts = std::vector<std::string>;

    // The joined list has the consonant suffixes first and the vowel suffixes after them.
    CHECK(names.suffixes == Texts{"x", "y", "z"});
    CHECK(names.suffixes_c == Texts{"x", "y"});
    CHECK(names.suffixes_v == Texts{"z"});
    CHECK(names.prefixcofix.empty());
    CHECK(names.prefixes_v == Texts{"1", "true"});

    SECTION("through new script arrays") {
        // Lives in this section alone, so the other section runs without an executor.
        Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
        CHECK(TakeScriptArray<std::string>(names.getSuffixes()) == Texts{"x", "y", "z"});
        CHECK(TakeScriptArray<std::string>(names.getConsonantSuffixes()) == Texts{"x", "y"});
        CHECK(TakeScriptArray<std::string>(names.getVowelSuffixes()) == Texts{"z"});
        CHECK(TakeScriptArray<std::string>(names.getVowelPrefixes()) == Texts{"1", "true"});
        CHECK(TakeScriptArray<std::string>(names.getPrefixCofix()).empty());
        CHECK(TakeScriptArray<std::string>(names.getConsonantPrefixes()).empty());
        CHECK(TakeScriptArray<std::string>(names.getVowelCofixes()).empty());
        CHECK(TakeScriptArray<std::string>(names.getConsonantCofixes()).empty());
    }

    SECTION("not without a script executor") {
        CHECK_THROWS_AS(names.getSuffixes(), Korvanesh::InvalidState);
        CHECK_THROWS_AS(Reef().getCompoundKeys(), Korvanesh::InvalidState);
    }
}

TEST_CASE("A species colour takes its alpha from the file", "[parameters]") {
    ParameterFiles files;
    // "unset" leaves out a, which reads as 0 and not as opaque.
    files.Set("Species.json", R"({
        "opaque": {"colour": {"r": 0.5, "g": 0.25, "b": 1, "a": 1}},
        "unset": {"colour": {"r": 0.5, "g": 0.25, "b": 1}}
    })");
    SimulationParameters::init();
    const auto& species = SimulationParameters::speciesRegistry;

    CHECK(species.getTypeData(species.getTypeId("opaque")).colour ==
          Float4(0.5f, 0.25f, 1.0f, 1.0f));
    CHECK(species.getTypeData(species.getTypeId("unset")).colour ==
          Float4(0.5f, 0.25f, 1.0f, 0.0f));
}

TEST_CASE("A failed init keeps every piece as it was", "[parameters]") {
    ParameterFiles files;
    SimulationParameters::init();

    // Every file gets a new valid content, and then one of them fails
    files.Set("Compounds.json", R"({"atp": {}, "glucose": {}, "newcomer": {}, "oxygen": {}})");
    // newcomer sorts between glucose and oxygen and would move oxygen from id 2 to 3, so a
    // half-replaced state shows in the ids too.
    files.Set("BioProcesses.json", R"({"fresh": {"inputs": {"newcomer": 1}}})");
    files.Set("Biomes.json", R"({"fresh": {"compounds": {"newcomer": {}}}})");
    files.Set("Species.json", R"({"fresh": {"startingCompounds": {"newcomer": 1}}})");
    files.Set("SpeciesNames.json", R"({"prefixcofix": ["New"]})");
    files.Set("StartingCompounds.json", R"({"newcomer": 1})");

    // Each row breaks one file while the other five hold new valid contents. Some rows, such as
    // the starting compounds with atp before salt, are valid in part, and that part must not be
    // kept either.
    const auto [file, content] = GENERATE(table<std::string, std::string>({
        {"Compounds.json", R"({"atp": {"volume": "much"}})"},
        {"BioProcesses.json", R"({"p": {"outputs": {"salt": 1}}})"},
        {"Biomes.json", R"({"b": {"compounds": {"salt": {}}}})"},
        {"Species.json", R"({"s": {"startingCompounds": {"salt": 1}}})"},
        {"SpeciesNames.json", R"({"prefixcofix": ["New"], "prefixes_v": {"a": []}})"},
        {"StartingCompounds.json", R"({"atp": 1, "salt": 1})"},
    }));
    CAPTURE(file, content);
    files.Set(file, content);
    // Any exception type will do, as the rows fail for different reasons: a text as volume, an
    // unknown compound, an object in place of a list.
    CHECK_THROWS(SimulationParameters::init());

    CHECK(SimulationParameters::compoundRegistry.getSize() == 3);
    CHECK(SimulationParameters::compoundRegistry.getTypeId("oxygen") == 2);
    CHECK(SimulationParameters::bioProcessRegistry.getSize() == 1);
    // Input 2 still means oxygen, because the compounds were kept along with the processes.
    CHECK(SimulationParameters::bioProcessRegistry.getTypeData(0).inputs ==
          std::map<uint64_t, double>{{1, 1.0}, {2, 2.0}});
    CHECK(SimulationParameters::biomeRegistry.getTypeId("reef") == 0);
    CHECK(SimulationParameters::speciesRegistry.getTypeId("plain") == 0);
    CHECK(SimulationParameters::speciesNameController.prefixcofix ==
          std::vector<std::string>{"Pc"});
    CHECK(SimulationParameters::startingCompounds ==
          std::unordered_map<uint64_t, uint32_t>{{0, 7}, {1, 3}});

    SECTION("and the next good init replaces every piece") {
        // An empty object is valid content for the other files, but Compounds.json must contain
        // newcomer, since other files name it.
        files.Set(file, file == "Compounds.json"
                            ? R"({"atp": {}, "glucose": {}, "newcomer": {}, "oxygen": {}})"
                            : "{}");
        SimulationParameters::init();
        CHECK(SimulationParameters::compoundRegistry.getTypeId("newcomer") == 2);
        // An emptied starting compounds file gives 0; in the other rows it still holds newcomer,
        // giving 1.
        CHECK(SimulationParameters::startingCompounds.size() ==
              (file == "StartingCompounds.json" ? 0 : 1));
    }
}

TEST_CASE("A compound name that the compounds lack fails init", "[parameters]") {
    ParameterFiles files;
    // The compounds are the default atp, glucose and oxygen, so salt is unknown. The rows place
    // the name in process outputs, biome compounds, the compounds of a chunk, species and starting
    // compounds.
    const auto [file, content] = GENERATE(table<std::string, std::string>({
        {"BioProcesses.json", R"({"p": {"outputs": {"salt": 1}}})"},
        {"Biomes.json", R"({"b": {"compounds": {"salt": {}}}})"},
        {"Biomes.json", R"({"b": {"chunks": {"c": {"compounds": {"salt": {"amount": 1}}}}}})"},
        {"Species.json", R"({"s": {"startingCompounds": {"salt": 1}}})"},
        {"StartingCompounds.json", R"({"atp": 1, "salt": 1})"},
        // Names compare exactly
        {"StartingCompounds.json", R"({"ATP": 1})"},
    }));
    CAPTURE(file, content);

    files.Set(file, content);
    CHECK_THROWS_MATCHES(SimulationParameters::init(), Korvanesh::InvalidArgument,
                         Message("Type not found!"));
}

TEST_CASE("A data file that init cannot open names its path and changes nothing", "[parameters]") {
    ParameterFiles files;
    // A good load comes first, so the counts at the end show data that was kept and not registries
    // that were never filled.
    SimulationParameters::init();
    const std::string file =
        GENERATE(as<std::string>{}, "Compounds.json", "BioProcesses.json", "Biomes.json",
                 "Species.json", "SpeciesNames.json", "StartingCompounds.json");
    CAPTURE(file);

    files.Drop(file);
    CHECK_THROWS_MATCHES(
        SimulationParameters::init(), Korvanesh::Exception,
        Message("The file '" + ParameterFiles::FOLDER + file + "' failed to load!"));
    CHECK(SimulationParameters::compoundRegistry.getSize() == 3);
    CHECK(SimulationParameters::startingCompounds.size() == 2);
}

TEST_CASE("Syntax errors in the name and starting compound files name the file", "[parameters]") {
    ParameterFiles files;
    const std::string file =
        GENERATE(as<std::string>{}, "SpeciesNames.json", "StartingCompounds.json");
    CAPTURE(file);

    files.Set(file, R"({"atp" 1})");
    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    CHECK_THROWS_AS(SimulationParameters::init(), Json::RuntimeError);

    const auto lines = log.LinesSince(mark);
    // Guards lines[0] below and makes sure that the error is logged once.
    REQUIRE(lines.size() == 1);
    CHECK_THAT(lines[0], StartsWith("[ERROR] Syntax error in json file: " + file +
                                    ", description: * Line 1, Column "));
}

TEST_CASE("Loading again replaces the starting compounds", "[parameters]") {
    ParameterFiles files;
    SimulationParameters::init();
    REQUIRE(SimulationParameters::startingCompounds.size() == 2);

    files.Set("StartingCompounds.json", R"({"oxygen": 4})");
    SimulationParameters::init();
    // Had the new file been merged in, atp and glucose would still be there and the size would be
    // 3.
    CHECK(SimulationParameters::startingCompounds ==
          std::unordered_map<uint64_t, uint32_t>{{IdOfCompound("oxygen"), 4}});
}
