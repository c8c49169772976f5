// The simulation data, the player data and the hex functions as the game's scripts see them
#include "general/hex.h"
#include "microbe_stage/locked_map.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/simulation_parameters.h"

#include "Support/GameScripts.h"
#include "Support/ParameterFiles.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::Int2;
using Korvanesh::Int3;
using Korvanesh::Test::TestLog;

namespace {

//! The test data loaded, and the script interface
struct LoadedData : GameScripts {
    // The base and the Files member are constructed before this body runs, even though Files is
    // declared below it, so init() runs with the ParameterFiles object already in place. Moving
    // the call into a member declared above Files would reverse that order.
    LoadedData() { SimulationParameters::init(); }

    // Kept as a member so that it lives as long as the scripts of the test do.
    ParameterFiles Files;
};

// Script helpers that note values as text
const std::string JOIN = R"(
    string Join(array<uint64>@ values) {
        string text;
        for (uint i = 0; i < values.length(); ++i)
            text += (i == 0 ? '' : ',') + values[i];
        return text;
    }
    string Join(array<string>@ values) {
        string text;
        for (uint i = 0; i < values.length(); ++i)
            text += (i == 0 ? '' : ',') + values[i];
        return text;
    }
)";

// These overloads have the same layout as the native S functions below. A test compares the two
// results as whole strings, so a change of separator or factor on one side has to be made on the
// other as well.
const std::string TO_TEXT = R"(
    string S(Int2 v) { return v.X + ' ' + v.Y; }
    string S(Int3 v) { return v.X + ' ' + v.Y + ' ' + v.Z; }
    // Thousandths, truncated, as the native side works them out
    string S(Float3 v) { return int(v.X * 1000) + ' ' + int(v.Y * 1000) + ' ' + int(v.Z * 1000); }
)";

// Native counterparts of the script's S functions. The argument's type picks the overload, so a
// table entry reads the same on both sides and a wrong result type shows as a wrong number of
// parts.
std::string S(const Int2& v) {
    return std::to_string(v.X) + " " + std::to_string(v.Y);
}
std::string S(const Int3& v) {
    return std::to_string(v.X) + " " + std::to_string(v.Y) + " " + std::to_string(v.Z);
}
std::string S(const Float3& v) {
    return std::to_string(static_cast<int>(v.X * 1000)) + " " +
           std::to_string(static_cast<int>(v.Y * 1000)) + " " +
           std::to_string(static_cast<int>(v.Z * 1000));
}

// The complete text that NoteException() notes for a refused coordinate: the exception's type
// first, then its message. The range test expects it for every refused call, so rewording the
// native message means changing it here.
const std::string OUT_OF_RANGE = "Caught Korvanesh::InvalidArgument exception: Coordinates out of "
                                 "range, q and r need to be smaller than ENCODE_AXIAL_OFFSET";

} // namespace

// The loop runs from 0 to getSize() - 1, so it also requires the ids to have no gaps. Each line
// goes round the lookups: the entry found by id gives its name, the id gives the name again, and
// the name gives the id back. For id 1 that is "glucose glucose 1 1 Glucose", where the last word
// is the display name and not a key.
TEST_CASE("Scripts find every registry entry by id and by name", "[scripting][parameters]") {
    LoadedData scripts;
    CHECK(scripts.Run(R"(
        void Run() {
            TJsonRegistryCompound@ compounds = SimulationParameters::compoundRegistry();
            for (uint64 id = 0; id < compounds.getSize(); ++id) {
                const Compound@ entry = compounds.getTypeData(id);
                Note(entry.internalName + ' ' + compounds.getInternalName(id) + ' ' +
                     compounds.getTypeId(entry.internalName) + ' ' + entry.id + ' ' +
                     entry.displayName);
            }
            TJsonRegistryBioProcess@ processes = SimulationParameters::bioProcessRegistry();
            Note(processes.getSize() + ' ' + processes.getTypeData(0).displayName + ' ' +
                 processes.getTypeId('respiration'));
            TJsonRegistryBiome@ biomes = SimulationParameters::biomeRegistry();
            Note(biomes.getSize() + ' ' + biomes.getTypeData(0).internalName + ' ' +
                 biomes.getInternalName(biomes.getTypeId('reef')));
        })") == std::vector<std::string>{"atp atp 0 0 ATP", "glucose glucose 1 1 Glucose",
                                         "oxygen oxygen 2 2 Oxygen", "1 Respiration 0",
                                         "1 reef reef"});
}

// Each Note gathers several fields in one line, so the expected list has to follow the order of
// the calls in the script. The numbers differ within most lines, which makes two swapped
// properties show up.
TEST_CASE("Scripts read the simulation data's values", "[scripting][parameters]") {
    LoadedData scripts;
    // JOIN goes in front because its functions must be part of the same script as Run(). Join puts
    // commas between the elements, which tells a list of two from a single name: getSuffixes()
    // gives "Sk,Sv", the consonant suffix followed by the vowel suffix, while the two separate
    // getters give "Sk" and "Sv".
    CHECK(scripts.Run(JOIN + R"(
        void Run() {
            const Compound@ glucose = SimulationParameters::compoundRegistry().getTypeData(1);
            Note(glucose.volume + ' ' + glucose.isCloud + ' ' + glucose.isUseful + ' ' +
                 glucose.isEnvironmental + ' ' + glucose.colour.X + ' ' + glucose.colour.W);

            const Biome@ reef = SimulationParameters::biomeRegistry().getTypeData(0);
            Note(reef.background + ' ' + reef.lightPower + ' ' + reef.specularColors.W + ' ' +
                 reef.diffuseColors.Y + ' ' + reef.upperAmbientColor.Z + ' ' +
                 reef.lowerAmbientColor.X);
            Note(reef.getCompound(2).amount + ' ' + reef.getCompound(2).density + ' ' +
                 reef.getCompound(2).dissolved);

            Note(Join(reef.getChunkKeys()));
            const ChunkData@ zeta = reef.getChunk(1);
            Note(zeta.name + ' ' + zeta.density + ' ' + zeta.dissolves + ' ' + zeta.radius + ' ' +
                 zeta.mass + ' ' + zeta.size + ' ' + zeta.ventAmount + ' ' + zeta.damages + ' ' +
                 zeta.deleteOnTouch + ' ' + zeta.chunkScale);
            Note(Join(zeta.getCompoundKeys()) + ' ' + zeta.getCompound(1).amount + ' ' +
                 zeta.getCompound(1).name);
            Note(reef.getChunk(0).name + ' ' + reef.getChunk(0).getMeshListSize());

            SpeciesNameController@ names = SimulationParameters::speciesNameController();
            Note(Join(names.getVowelPrefixes()) + ' ' + Join(names.getConsonantPrefixes()) + ' ' +
                 Join(names.getVowelCofixes()) + ' ' + Join(names.getConsonantCofixes()) + ' ' +
                 Join(names.getSuffixes()) + ' ' + Join(names.getConsonantSuffixes()) + ' ' +
                 Join(names.getVowelSuffixes()) + ' ' + Join(names.getPrefixCofix()));
        })") == std::vector<std::string>{
                    "1.5 true true false 0.9 1",
                    // Biome colours are opaque whatever the file says
                    "reef_background 2.5 1 0.5 0.9 0.25",
                    "40 0.5 0.25",
                    "0,1",
                    "Zeta chunk 0.125 false 3 11 12 0.5 0.75 true 2",
                    // A chunk's compound amounts are read as whole numbers
                    "1 2 glucose",
                    "Alpha chunk 0",
                    "Pv Pk Cv Ck Sk,Sv Sk Sv Pc",
                });
}

// Every lookup has its own try block, so one exception doesn't hide the next, and a lookup that
// wrongly succeeds notes 'found' and breaks the comparison.
TEST_CASE("Unknown registry ids and names raise script exceptions and change nothing",
          "[scripting][parameters]") {
    LoadedData scripts;
    // With three compounds the ids are 0 to 2, so 3 is the first id past the end. 'Glucose' is the
    // display name; the key is 'glucose', so the name lookup has to respect case. The sizes noted
    // last, "3 1", would be larger if a failed lookup had inserted an entry.
    CHECK(scripts.Run(R"(
        void Run() {
            TJsonRegistryCompound@ compounds = SimulationParameters::compoundRegistry();
            try { compounds.getTypeData(3); Note('found'); } catch { NoteException(); }
            try { compounds.getTypeId('Glucose'); Note('found'); } catch { NoteException(); }
            try { compounds.getTypeId(''); Note('found'); } catch { NoteException(); }
            try { compounds.getInternalName(3); Note('found'); } catch { NoteException(); }
            TJsonRegistryBiome@ biomes = SimulationParameters::biomeRegistry();
            try { biomes.getTypeData(1); Note('found'); } catch { NoteException(); }
            Note(compounds.getSize() + ' ' + biomes.getSize());
        })") == std::vector<std::string>{
                    "Caught Korvanesh::InvalidArgument exception: Type not found!",
                    "Caught Korvanesh::InvalidArgument exception: Type not found!",
                    "Caught Korvanesh::InvalidArgument exception: Type not found!",
                    "Caught Korvanesh::InvalidArgument exception: no name for id found in this "
                    "registry",
                    "Caught Korvanesh::InvalidArgument exception: Type not found!",
                    "3 1",
                });
}

// Unlike the registries, the getters of a biome and of a chunk don't throw for an absent key. They
// hand out a default record, and the container must stay as it was.
TEST_CASE("Scripts get the defaults for a missing biome or chunk record, and nothing is added",
          "[scripting][parameters]") {
    LoadedData scripts;
    // The key lists are noted before and after the lookups, so an inserted default would appear in
    // the second one. The reef has a record for compound 2 only, so asking for 1 gives amount 0,
    // density 1 and dissolved 0. The brackets make empty names visible: chunk 7 has no name, which
    // is why its line starts with a blank.
    CHECK(scripts.Run(JOIN + R"(
        void Run() {
            const Biome@ reef = SimulationParameters::biomeRegistry().getTypeData(0);
            Note(Join(reef.getCompoundKeys()));
            Note(reef.getCompound(1).amount + ' ' + reef.getCompound(1).density + ' ' +
                 reef.getCompound(1).dissolved);
            Note(Join(reef.getCompoundKeys()));

            const ChunkData@ zeta = reef.getChunk(1);
            Note(zeta.getCompound(0).amount + ' [' + zeta.getCompound(0).name + ']');
            Note(Join(zeta.getCompoundKeys()));
            Note(reef.getChunk(7).name + ' [' + Join(reef.getChunkKeys()) + ']');
        })") == std::vector<std::string>{"2", "0 1 0", "2", "0 []", "1", " [0,1]"});

    // The same question asked of the native containers, which the script read through its handles.
    // One compound and two chunks are what the test data holds; a default added by one of the
    // lookups above would raise these sizes.
    const Biome& reef = SimulationParameters::biomeRegistry.getTypeData(0);
    CHECK(reef.compounds.size() == 1);
    CHECK(reef.chunks.size() == 2);
}

// The last valid index and the first invalid one are both tried. The second chunk has two meshes,
// so index 1 gives names and index 2 throws; the first chunk has none, so even index 0 is out of
// range.
TEST_CASE("A chunk's meshes and textures by index, the count out of range",
          "[scripting][parameters]") {
    LoadedData scripts;
    // NoteNames has a try block for the mesh and another for the texture. With a shared one, the
    // exception for the mesh would skip the texture call, and its separate message would go
    // unchecked.
    CHECK(scripts.Run(R"(
        void NoteNames(const ChunkData@ chunk, uint64 index) {
            try { Note(chunk.getMesh(index)); } catch { NoteException(); }
            try { Note(chunk.getTexture(index)); } catch { NoteException(); }
        }
        void Run() {
            const Biome@ reef = SimulationParameters::biomeRegistry().getTypeData(0);
            const ChunkData@ zeta = reef.getChunk(1);
            Note('' + zeta.getMeshListSize());
            NoteNames(zeta, zeta.getMeshListSize() - 1);
            NoteNames(zeta, zeta.getMeshListSize());
            NoteNames(reef.getChunk(0), 0);
        })") == std::vector<std::string>{
                    "2",
                    "zeta_b.mesh",
                    "zeta_b.png",
                    "Caught Korvanesh::InvalidArgument exception: Mesh at index 2 does not exist!",
                    "Caught Korvanesh::InvalidArgument exception: Texture at index 2 does not "
                    "exist!",
                    "Caught Korvanesh::InvalidArgument exception: Mesh at index 0 does not exist!",
                    "Caught Korvanesh::InvalidArgument exception: Texture at index 0 does not "
                    "exist!",
                });
}

// Constness has to hold along the whole chain of getters, from the registry's entry down to a
// compound inside a chunk inside a biome.
TEST_CASE("Scripts can't change the simulation data", "[scripting][parameters]") {
    // Plain GameScripts is enough here: the scripts are only compiled and not run, so no parameter
    // files have to be loaded.
    GameScripts scripts;
    // Reading the same kind of expression has to compile first. Without this check the refusals
    // below could come from a missing type or function instead of from the assignment.
    CHECK(scripts.Compiles(R"(
        SimulationParameters@ none;
        void f() { double v = SimulationParameters::compoundRegistry().getTypeData(0).volume; }
    )"));

    // The test case runs once for each statement, with one assignment each, because a single
    // script with all of them would be refused as soon as one was. The last two literals join into
    // one statement.
    const std::string write = GENERATE(
        as<std::string>{}, "SimulationParameters::compoundRegistry().getTypeData(0).volume = 2;",
        "SimulationParameters::compoundRegistry().getTypeData(0).displayName = 'x';",
        "SimulationParameters::compoundRegistry().getTypeData(0).id = 4;",
        "SimulationParameters::biomeRegistry().getTypeData(0).lightPower = 1;",
        "SimulationParameters::biomeRegistry().getTypeData(0).getCompound(2).amount = 1;",
        "SimulationParameters::biomeRegistry().getTypeData(0).getChunk(1).name = 'x';",
        "SimulationParameters::biomeRegistry().getTypeData(0).getChunk(1)"
        ".getCompound(1).amount = 1;");
    CAPTURE(write);
    CHECK_FALSE(scripts.Compiles("void f() { " + write + " }"));
}

// The script works on the native object it is handed, so the values are checked twice: from inside
// the script and afterwards on the PlayerData itself.
TEST_CASE("Scripts use the player's flags, locks and active creature", "[scripting][playerdata]") {
    GameScripts scripts;
    PlayerData player("player");
    // Taken before the script runs, so that the log check at the end sees only the lines this test
    // causes.
    const size_t mark = TestLog().Mark();

    // A flag is either set or not, and isn't counted: 'Flag' is set twice and a single false
    // clears it. Names respect case, so 'flag' stays unset. Clearing a name that was never set is
    // allowed and leaves it unset. The creature's id is signed and -5 comes back unchanged.
    CHECK(scripts.Run(R"(
        void Run(PlayerData@ player) {
            player.setBool('Flag', true);
            player.setBool('Flag', true);
            Note(player.isBoolSet('Flag') + ' ' + player.isBoolSet('flag'));
            player.setBool('Flag', false);
            player.setBool('never', false);
            Note(player.isBoolSet('Flag') + ' ' + player.isBoolSet('never'));
            player.setBool('kept', true);

            player.setActiveCreature(-5);
            Note('' + player.activeCreature());
        })",
                      &player) == std::vector<std::string>{"true false", "false false", "-5"});
    CHECK(player.isBoolSet("kept"));
    CHECK_FALSE(player.isBoolSet("Flag"));
    CHECK(player.activeCreature() == -5);
    // Exactly one line: changing the active creature is logged, setting and clearing flags is not.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[INFO] Active player creature is now: -5"});
}

// The empty string is a name like the others here, and can be locked and unlocked.
TEST_CASE("Scripts lock and unlock concepts by names of any length", "[scripting][playerdata]") {
    GameScripts scripts;
    PlayerData player("player");
    // Texts of 0, 15 and 100 bytes: within and beyond the string's own buffer
    const std::string name = GENERATE(std::string(), std::string(15, 'c'), std::string(100, 'x'));
    CAPTURE(name.size());

    // Locks aren't counted either: after two addLock calls one unlock frees the name. Unlocking
    // name + 'unknown', which was never locked, must neither fail nor touch the lock on name
    // itself. 'other' is looked up through a second call of lockedMap(), which shows that both
    // calls reach the same map. The final addLock leaves a state for the native checks below.
    CHECK(scripts.Run(R"(
        void Run(PlayerData@ player, const string &in name) {
            LockedMap@ locks = player.lockedMap();
            Note('' + locks.isLocked(name));
            locks.addLock(name);
            locks.addLock(name);
            locks.unlock(name + 'unknown');
            Note('' + locks.isLocked(name));
            locks.addLock('other');
            locks.unlock(name);
            Note(locks.isLocked(name) + ' ' + player.lockedMap().isLocked('other'));
            locks.addLock(name);
        })",
                      &player, name) == std::vector<std::string>{"false", "true", "false true"});
    CHECK(player.lockedMap().isLocked(name));
    CHECK(player.lockedMap().isLocked("other"));
    // Unlocking an unknown name must not leave it behind as a locked one.
    CHECK_FALSE(player.lockedMap().isLocked(name + "unknown"));
}

// Both coordinates run over -255 to 255, which is 511 * 511 = 261121 pairs, the full range of
// whole numbers that have a code.
TEST_CASE("Axial codes go back to their coordinates", "[scripting][hex]") {
    GameScripts scripts;
    // Mismatches are counted instead of noted, so a broken formula gives one number and not
    // thousands of lines. The second pair of loops compares the Int2 overload with the one for two
    // numbers on a sample, as the round trip already covers the codes. The code of the origin is
    // pinned to 655616, so a shift that encode and decode shared would still be noticed.
    CHECK(scripts.Run(R"(
        void Run() {
            int wrong = 0;
            for (int q = -255; q <= 255; ++q) {
                for (int r = -255; r <= 255; ++r) {
                    Int2 back = Hex::decodeAxial(Hex::encodeAxial(q, r));
                    if (back.X != q || back.Y != r)
                        ++wrong;
                }
            }
            for (int q = -255; q <= 255; q += 17) {
                for (int r = -255; r <= 255; r += 5) {
                    if (Hex::encodeAxial(Int2(q, r)) != Hex::encodeAxial(q, r))
                        ++wrong;
                }
            }
            Note(wrong + ' ' + Hex::encodeAxial(0, 0));
        })") == std::vector<std::string>{"0 655616"});
}

// The limits are exclusive: 256 and -256 are refused on either axis, while 255.5 and -255.5 still
// have a code. One coordinate out of range is enough, whatever the other is.
TEST_CASE("Coordinates without an axial code raise a script exception", "[scripting][hex]") {
    GameScripts scripts;
    const size_t mark = TestLog().Mark();
    // NaN is handed in from the native side as an argument of Run(). Every ordering comparison
    // with NaN is false, so a range check has to be written in a way that still refuses it. The
    // accepted pair is compared with the native result, and 'still running' proves that the caught
    // exceptions didn't end the script.
    CHECK(scripts.Run(R"(
        void Encode(double q, double r) {
            try { Note('' + Hex::encodeAxial(q, r)); } catch { NoteException(); }
        }
        void Run(double nan) {
            Encode(256, 0);
            Encode(0, -256);
            Encode(-300.5, 1000);
            Encode(nan, 0);
            Encode(0, nan);
            Encode(255.5, -255.5);
            try { Note('' + Hex::encodeAxial(Int2(0, 256))); } catch { NoteException(); }
            Note('still running');
        })",
                      std::numeric_limits<double>::quiet_NaN()) ==
          std::vector<std::string>{OUT_OF_RANGE, OUT_OF_RANGE, OUT_OF_RANGE, OUT_OF_RANGE,
                                   OUT_OF_RANGE, std::to_string(Hex::encodeAxial(255.5, -255.5)),
                                   OUT_OF_RANGE, "still running"});
    // An exception that the script catches must not reach the log.
    CHECK(TestLog().LinesSince(mark).empty());
}

// Entries with a literal result pin the value itself. Entries that call the native function only
// require that the script reaches the same overload with the same arguments.
TEST_CASE("Hex coordinates convert, rotate and flip", "[scripting][hex]") {
    // Some worked cases: from the origin's code 655616, a step in q adds 2560 and a step in r adds
    // 1, so 655616 + 7680 + 7 decodes to 3 7. Six turns make a full circle, so ten turns equal
    // four. The Float3 form of cartesianToAxial uses X and Z, so the 9 in Y has no effect. The
    // native cubeHexRound call takes float literals where the script passes a Float3, to start
    // from equally rounded numbers.
    GameScripts scripts;

    // Each script expression with what the native function gives
    const std::vector<std::pair<std::string, std::string>> conversions{
        {"Hex::getHexSize() * 4", "3"},
        {"S(Hex::axialToCartesian(3, -2))", S(Hex::axialToCartesian(3, -2))},
        {"S(Hex::axialToCartesian(Int2(-4, 7)))", S(Hex::axialToCartesian(-4, 7))},
        {"S(Hex::cartesianToAxial(1.2, -3.4))", S(Hex::cartesianToAxial(1.2, -3.4))},
        {"S(Hex::cartesianToAxial(Float3(-5.5, 9, 2.25)))", S(Hex::cartesianToAxial(-5.5, 2.25))},
        {"S(Hex::axialToCube(2.7, -1.2))", S(Hex::axialToCube(2.7, -1.2))},
        {"S(Hex::axialToCube(Int2(3, -4)))", S(Hex::axialToCube(3, -4))},
        {"S(Hex::cubeToAxial(1.9, -2.5, 7))", S(Hex::cubeToAxial(1.9, -2.5, 7))},
        {"S(Hex::cubeToAxial(Int3(1, 2, -3)))", S(Hex::cubeToAxial(1, 2, -3))},
        {"S(Hex::cubeHexRound(0.4, 0.45, -0.85))", S(Hex::cubeHexRound(0.4, 0.45, -0.85))},
        {"S(Hex::cubeHexRound(Float3(1.6, -0.7, -0.9)))", S(Hex::cubeHexRound(1.6f, -0.7f, -0.9f))},
        {"S(Hex::decodeAxial(655616 + 2560 * 3 + 7))", "3 7"},
        {"S(Hex::rotateAxial(1, 0))", "0 1"},
        {"S(Hex::rotateAxial(Int2(2, -1)))", "1 1"},
        {"S(Hex::rotateAxialNTimes(3, -1, 4))", S(Hex::rotateAxialNTimes(3, -1, 4))},
        {"S(Hex::rotateAxialNTimes(Int2(3, -1), 10))", S(Hex::rotateAxialNTimes(3, -1, 4))},
        {"S(Hex::flipHorizontally(2, -5))", "-2 -3"},
        {"S(Hex::flipHorizontally(Int2(2, -5)))", "-2 -3"},
    };
    // The script and its expected notes grow together in the order of the table, so the position
    // of a differing line leads straight to its entry.
    std::string body;
    std::vector<std::string> expected;
    for (const auto& [expression, result] : conversions) {
        // The leading '' turns a plain number into text. Multiplication binds tighter than +, so
        // the first entry notes the product, 3, and not a text followed by a factor.
        body += "Note('' + " + expression + ");\n";
        expected.push_back(result);
    }
    // TO_TEXT supplies the S functions that the expressions call.
    CHECK(scripts.Run(TO_TEXT + "void Run() {\n" + body + "}") == expected);

    // Covers 61 * 61 = 3721 hexes. Each one goes to Cartesian coordinates and back through both
    // overloads, and is turned six times, once in a single call and once step by step; every way
    // must end at the starting hex. The conversion back therefore has to absorb the rounding of
    // the Float3 in between.
    CHECK(scripts.Run(R"(
        void Run() {
            int wrong = 0;
            for (int q = -30; q <= 30; ++q) {
                for (int r = -30; r <= 30; ++r) {
                    Int2 back = Hex::cartesianToAxial(Hex::axialToCartesian(q, r));
                    Float3 at = Hex::axialToCartesian(Int2(q, r));
                    Int2 again = Hex::cartesianToAxial(at.X, at.Z);
                    Int2 turned = Hex::rotateAxialNTimes(q, r, 6);
                    Int2 step = Int2(q, r);
                    for (int i = 0; i < 6; ++i)
                        step = Hex::rotateAxial(step);
                    if (back.X != q || back.Y != r || again.X != q || again.Y != r ||
                        turned.X != q || turned.Y != r || step.X != q || step.Y != r)
                        ++wrong;
                }
            }
            Note('' + wrong);
        })") == std::vector<std::string>{"0"});
}
