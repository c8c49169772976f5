/*
 * Checks how a registry of compounds turns a JSON file into numbered entries, and how it reports
 * input it cannot use. Cases that load text write it into a ScratchFolder and construct the
 * registry from the same relative name, so the folder has to exist before the load. Ids are
 * positions in the sorted keys, and the lookups from id to entry, id to name and name to id must
 * agree. Failures come in distinct kinds: a failed lookup, a value of the wrong type, a syntax
 * error, which is also logged, and a file that is not found, which is not.
 */
#include "microbe_stage/compounds.h"
#include "microbe_stage/json_registry.h"

#include "Support/ScratchFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Message;
using Catch::Matchers::StartsWith;

namespace {

//! A compound registry read from a file with the content
TJsonRegistry<Compound> LoadCompounds(const ScratchFolder& folder, const std::string& content) {
    // The folder writes the file and the registry opens it by the bare name, so both must resolve
    // to the same directory. A second call with one folder reuses the name.
    folder.Write("registry.json", content);
    return TJsonRegistry<Compound>("registry.json");
}

//! The internal names by id, after checking that every lookup agrees with them
std::vector<std::string> NamesById(const TJsonRegistry<Compound>& registry) {
    std::vector<std::string> names;
    // Ids must run from 0 to getSize() - 1 without gaps, because the loop visits each number in
    // that range. CHECK lets the loop go on after a mismatch, so the caller's comparison still
    // shows the whole list.
    for (uint64_t id = 0; id < registry.getSize(); ++id) {
        const Compound& entry = registry.getTypeData(id);
        CHECK(entry.id == id);
        CHECK(registry.getTypeId(entry.internalName) == id);
        CHECK(registry.getInternalName(id) == entry.internalName);
        names.push_back(entry.internalName);
    }
    return names;
}

} // namespace

TEST_CASE("Registry ids follow the byte order of the keys", "[registry]") {
    // GENERATE runs the body once per row, with a new folder and registry each time. In the first
    // row the file's order is b, a, ab, yet the ids become a = 0, ab = 1, b = 2: a prefix sorts
    // before the longer key, and "ab" before "b" by its first byte. Adding a key can therefore
    // shift the ids of those after it, as "aaa" moves "ab" from 1 to 2.
    const auto [content, expected] = GENERATE(table<std::string, std::vector<std::string>>({
        {R"({"b": {}, "a": {}, "ab": {}})", {"a", "ab", "b"}},
        {R"({"b": {}, "a": {}, "ab": {}, "aaa": {}})", {"a", "aaa", "ab", "b"}},
        {R"({"water": {}, "ammonia": {}, "atp": {}})", {"ammonia", "atp", "water"}},
        // Upper case sorts before lower case, bytes above 127 after both
        {R"({"\u00e9": {}, "b": {}, "B": {}})", {"B", "b", "\xc3\xa9"}},
        // A trailing comma is allowed and nothing after the root value is read
        {R"({"a": {},} and text after the root)", {"a"}},
        // The later of two equal keys wins
        {R"({"a": {"volume": 1}, "a": {"volume": 2}})", {"a"}},
    }));
    CAPTURE(content);

    ScratchFolder folder;
    const auto registry = LoadCompounds(folder, content);
    CHECK(NamesById(registry) == expected);
    CHECK(registry.getSize() == expected.size());
}

TEST_CASE("Registry entries read the file's members and the defaults of missing ones",
          "[registry]") {
    ScratchFolder folder;
    const auto registry = LoadCompounds(folder, R"({
        // comments are allowed
        "full": {"name": "Full", "volume": 2.5, "isCloud": true, "isUseful": true,
                 "isEnvironmental": true, "colour": {"r": 0.25, "g": 0.5, "b": 0.75, "a": 0.1}},
        "bare": {},
        "numbered": {"name": 42, "isCloud": 3},
        "flagged": {"name": false}
    })");

    // Entries are fetched by name because their ids depend on the other keys: sorted, this file
    // gives bare 0, flagged 1, full 2 and numbered 3.
    const Compound& full = registry.getTypeData(registry.getTypeId("full"));
    CHECK(full.displayName == "Full");
    CHECK(full.volume == 2.5);
    CHECK(full.isCloud);
    CHECK(full.isUseful);
    CHECK(full.isEnvironmental);
    // The file's alpha of 0.1 is not taken over; a colour read from a file gets alpha 1. The other
    // three values are exact in binary, so comparing with == is sound.
    CHECK(full.colour == Korvanesh::Float4(0.25f, 0.5f, 0.75f, 1.0f));

    const Compound& bare = registry.getTypeData(registry.getTypeId("bare"));
    CHECK(bare.displayName.empty());
    // A missing volume reads as 0, whereas a Compound built in code starts at 1.0.
    CHECK(bare.volume == 0.0);
    CHECK_FALSE(bare.isCloud);
    CHECK_FALSE(bare.isUseful);
    CHECK_FALSE(bare.isEnvironmental);
    CHECK(bare.colour == Korvanesh::Float4(0.0f, 0.0f, 0.0f, 1.0f));

    const Compound& numbered = registry.getTypeData(registry.getTypeId("numbered"));
    // Scalars are converted instead of rejected: the number 42 becomes the text "42", a nonzero
    // number such as 3 becomes true, and false becomes the text "false".
    CHECK(numbered.displayName == "42");
    CHECK(numbered.isCloud);
    CHECK(registry.getTypeData(registry.getTypeId("flagged")).displayName == "false");
}

TEST_CASE("Compounds made without a file", "[registry]") {
    const Compound unnamed;
    // Converting -1 to an unsigned 64-bit type wraps to its largest value, 18446744073709551615,
    // which no registry can reach by counting up from 0.
    CHECK(unnamed.id == static_cast<uint64_t>(-1));
    CHECK(unnamed.displayName == "Error! Please report! :)");
    CHECK(unnamed.internalName == "error");
    CHECK(unnamed.volume == 1.0);
    CHECK(unnamed.colour == Korvanesh::Float4(0.0f));

    // The one name given fills both internalName and displayName. Alpha stays 0.5 here, unlike
    // that of a colour read from a file.
    const Compound made(4, "salt", true, false, true, Korvanesh::Float4(1.0f, 0.5f, 0.25f, 0.5f));
    CHECK(made.id == 4);
    CHECK(made.internalName == "salt");
    CHECK(made.displayName == "salt");
    CHECK(made.volume == 1.0);
    CHECK(made.isCloud);
    CHECK_FALSE(made.isUseful);
    CHECK(made.isEnvironmental);
    CHECK(made.colour == Korvanesh::Float4(1.0f, 0.5f, 0.25f, 0.5f));
}

TEST_CASE("Empty registries and failed lookups", "[registry]") {
    ScratchFolder folder;
    const auto [content, size] = GENERATE(table<std::string, uint64_t>({
        {"{}", 0},
        {"null", 0},
        {R"({"one": {}})", 1},
    }));
    CAPTURE(content);

    const auto registry = LoadCompounds(folder, content);
    // The size doubles as the first id past the end in the lookups below, so a wrong size has to
    // stop the test here.
    REQUIRE(registry.getSize() == size);
    CHECK_THROWS_MATCHES(registry.getTypeData(size), Korvanesh::InvalidArgument,
                         Message("Type not found!"));
    CHECK_THROWS_MATCHES(registry.getTypeId(""), Korvanesh::InvalidArgument,
                         Message("Type not found!"));
    // Names are compared with case: "One" is not found even in the row that holds "one".
    CHECK_THROWS_MATCHES(registry.getTypeId("One"), Korvanesh::InvalidArgument,
                         Message("Type not found!"));
    CHECK_THROWS_MATCHES(registry.getInternalName(size), Korvanesh::InvalidArgument,
                         Message("no name for id found in this registry"));
    // A failed lookup must not add an entry, as operator[] on a std::map would.
    CHECK(registry.getSize() == size);
}

TEST_CASE("Registry files of the wrong shape fail with jsoncpp's logic error", "[registry]") {
    ScratchFolder folder;
    // These texts all parse as JSON; the error arises only when a value is used as a type it
    // cannot be converted to. The generator converts the literals to std::string so that they
    // share one type.
    const std::string content = GENERATE(as<std::string>{},
                                         // roots that are no objects
                                         "[]", R"([{"a": {}}])", "5", R"("text")",
                                         // entries that are no objects
                                         R"({"a": 5})", R"({"a": [1]})",
                                         // members that cannot be converted
                                         R"({"a": {"isCloud": "yes"}})", R"({"a": {"volume": {}}})",
                                         R"({"a": {"name": []}})", R"({"a": {"colour": 1}})");
    CAPTURE(content);

    CHECK_THROWS_AS(LoadCompounds(folder, content), Json::LogicError);
}

TEST_CASE("A registry file with a syntax error is logged and the error passed on", "[registry]") {
    ScratchFolder folder;
    // Besides broken punctuation, the rows cover a number beyond the range of a double (1e400,
    // where the limit is about 1.8e308) and 1001 nested arrays, one more than jsoncpp's default
    // depth limit of 1000.
    const std::string content =
        GENERATE(as<std::string>{}, "", "{", R"({"a" {}})", R"({"a": {}, , "b": {}})", "{'a': {}}",
                 R"({"a": NaN})", R"({"a": 1e400})", std::string(1001, '[') + "]");
    CAPTURE(content);

    auto& log = Korvanesh::Test::TestLog();
    // The log may already hold lines, so only those written after this mark are counted.
    const size_t mark = log.Mark();
    CHECK_THROWS_AS(LoadCompounds(folder, content), Json::RuntimeError);

    const auto lines = log.LinesSince(mark);
    // One failure gives exactly one line, and stopping here otherwise keeps lines[0] in bounds.
    REQUIRE(lines.size() == 1);
    CHECK_THAT(lines[0],
               StartsWith("[ERROR] Syntax error in json file: 'registry.json', description: "));
}

TEST_CASE("A missing registry file names the path as given", "[registry]") {
    ScratchFolder folder;
    // This file makes the last path below differ from an existing one only in the case of "data",
    // so that row needs lookups that respect case.
    folder.Write("Data/present.json", "{}");
    const std::string path = GENERATE(as<std::string>{}, "Data/missing.json",
                                      "./Data/../Data/missing.json", "data/present.json");
    CAPTURE(path);

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    // The message repeats the path unchanged: "./Data/../Data/missing.json" is not shortened to
    // "Data/missing.json".
    CHECK_THROWS_MATCHES(TJsonRegistry<Compound>(path), Korvanesh::Exception,
                         Message("The file '" + path + "' failed to load!"));
    CHECK(log.LinesSince(mark).empty());
}
