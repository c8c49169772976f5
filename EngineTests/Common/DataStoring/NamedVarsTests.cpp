/*
 * Exercises a reference-counted, ordered collection of named variable lists by building it from
 * data-dump text, acting on it and comparing what it then holds. Most cases build it with Vars and
 * take a snapshot with DescribeAll, so one comparison covers names, value types, values and order
 * together. Checks on logging take a mark in the shared test log first and then look only at lines
 * written after it. Further cases send a collection through packets, files, serialized text and
 * script blocks, and the last one uses a single collection from four threads.
 */
#include "Common/DataStoring/NamedVars.h"

#include "Common/Exceptions.h"
#include "Support/ChildProcess.h"
#include "Support/NamedValueText.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <atomic>
#include <csignal>
#include <limits>
#include <thread>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

using VarsPtr = boost::intrusive_ptr<NamedVars>;

// Passing false makes the intrusive_ptr adopt the reference the new object starts with. Adding
// another would leave the count at 2, and the collection would never be freed.
VarsPtr Vars(const std::string& document) {
    return VarsPtr(new NamedVars(document, &TestLog()), false);
}

// Keeps the stored order, so expectations built on this also fail when a variable moves to another
// position.
std::vector<std::string> DescribeAll(NamedVars& vars) {
    std::vector<std::string> result;
    for (const auto& list : *vars.GetVec())
        result.push_back(Describe(*list));
    return result;
}

// The values text is parsed like a data-dump value: "10" becomes one int, not a string.
std::shared_ptr<NamedVariableList> List(const std::string& name, const std::string& values) {
    return std::make_shared<NamedVariableList>(name, values, nullptr, nullptr);
}

} // namespace

// Reading a document does not merge repeated names: both lists called a stay, and Find returns the
// first, index 0. A miss is the largest size_t, so it must be compared with that and not with the
// variable count.
TEST_CASE("A collection reads a data-dump document", "[namedvars]") {
    const VarsPtr vars = Vars("a = 1; b = [2, \"x\"]; a = 3;");
    CHECK(DescribeAll(*vars) ==
          std::vector<std::string>{"a = [int 1]", "b = [int 2, string \"x\"]", "a = [int 3]"});
    CHECK(vars->Find("a") == 0);
    CHECK(vars->Find("missing") == std::numeric_limits<size_t>::max());
    CHECK(vars->GetRefCount() == 1);

    // A document with only a comment in it throws instead of giving an empty collection.
    CHECK_THROWS_MATCHES(NamedVars("// nothing\n", &TestLog()), InvalidArgument,
                         Catch::Message("datadump processing failed"));
}

TEST_CASE("Adding keeps names unique", "[namedvars]") {
    const VarsPtr vars = Vars("a = 1; b = 2; c = 3;");

    // A false result means an existing variable was replaced, not that the call failed: a now
    // holds 10 and keeps index 0. True means the name was new and went to the end.
    CHECK_FALSE(vars->Add(List("a", "10")));
    CHECK(vars->Add(List("d", "4")));
    CHECK(DescribeAll(*vars) ==
          std::vector<std::string>{"a = [int 10]", "b = [int 2]", "c = [int 3]", "d = [int 4]"});

    // Unlike Add, AddVar drops the old variable and appends the new one. From a b c d the order
    // becomes a c d b, then a d b c, and finally d b c a.
    vars->AddVar(List("b", "20"));
    vars->AddVar(new NamedVariableList("c", "30", nullptr, nullptr));
    vars->AddVar("a", new VariableBlock(new DataBlock<int>(100)));
    CHECK(DescribeAll(*vars) ==
          std::vector<std::string>{"d = [int 4]", "b = [int 20]", "c = [int 30]", "a = [int 100]"});
}

TEST_CASE("Look-ups by name and index", "[namedvars]") {
    const VarsPtr vars = Vars("a = [1, \"two\"]; e = [ ]; f = 1.5;");

    CHECK(vars->GetValue("a")->ConvertToInt() == 1);
    // An existing but empty variable gives null here, while a missing name throws.
    // GetValueNonConst throws in both cases.
    CHECK(vars->GetValue("e") == nullptr);
    CHECK_THROWS_MATCHES(vars->GetValue("missing"), InvalidArgument,
                         Catch::Message("value not found"));
    CHECK_THROWS_MATCHES(vars->GetValueNonConst("missing"), InvalidArgument,
                         Catch::Message("value not found"));
    CHECK_THROWS_AS(vars->GetValueNonConst("e"), InvalidArgument);
    // The direct look-ups report a missing name or an index past the end with null instead of an
    // exception.
    CHECK(vars->GetValueDirectRaw("missing") == nullptr);
    CHECK(vars->GetValueDirect("missing") == nullptr);
    CHECK(vars->GetValueDirectRaw(2)->GetName() == "f");
    CHECK(vars->GetValueDirectRaw(3) == nullptr);

    VariableBlock receiver;
    CHECK(vars->GetValue("a", receiver));
    CHECK(Describe(receiver) == "int 1");
    // The middle argument is the position inside the list, so 1 picks the second value of a.
    CHECK(vars->GetValue("a", 1, receiver));
    CHECK(Describe(receiver) == "string \"two\"");
    CHECK(vars->GetValue(2, receiver));
    CHECK(Describe(receiver) == "float 1.5");
    // Index 1 is valid but names the empty variable e, so there is no value to give. Indexes -1
    // and 3 are out of range. These failures leave the receiver as it was, which is why it still
    // holds 1.5 afterwards.
    CHECK_FALSE(vars->GetValue(1, receiver));
    CHECK_FALSE(vars->GetValue(-1, receiver));
    CHECK_FALSE(vars->GetValue(3, receiver));
    CHECK_FALSE(vars->GetValue("missing", receiver));
    CHECK(Describe(receiver) == "float 1.5");

    CHECK(vars->GetValueCount("a") == 2);
    CHECK(vars->GetValueCount("missing") == 0);
    CHECK(vars->GetValues("a")->size() == 2);
    CHECK(vars->GetValues("missing") == nullptr);
    // Starts with one stale entry: a final size of 2 proves the vector is replaced, since
    // appending would give 3.
    std::vector<const VariableBlock*> values{nullptr};
    CHECK(vars->GetValues("a", values));
    CHECK(values.size() == 2);
    CHECK_FALSE(vars->GetValues("missing", values));

    // GetVariableType goes by the first value, so a is an int. GetVariableTypeOfAll needs all
    // values to agree, and the int and string in a do not. An empty list has no common type, but a
    // missing name throws.
    CHECK(vars->GetVariableType("a") == DATABLOCK_TYPE_INT);
    CHECK(vars->GetVariableTypeOfAll("a") == DATABLOCK_TYPE_NO_COMMON);
    CHECK(vars->GetVariableType("e") == DATABLOCK_TYPE_NO_COMMON);
    CHECK_THROWS_AS(vars->GetVariableType("missing"), InvalidArgument);
    {
        // These overloads work under a lock the caller already holds, which lets several calls see
        // the same state. The block ends the lock before the plain overloads are used again.
        Lock guard = vars->GuardLock();
        CHECK(vars->Find(guard, "f") == 2);
        CHECK(vars->GetVariableType(guard, 0) == DATABLOCK_TYPE_INT);
        CHECK(vars->GetVariableTypeOfAll(guard, 2) == DATABLOCK_TYPE_FLOAT);
        CHECK_THROWS_AS(vars->GetVariableType(guard, 3), InvalidArgument);
    }

    CHECK(vars->GetName(2) == "f");
    std::string name;
    CHECK(vars->GetName(0, name));
    CHECK(name == "a");
    CHECK(vars->CompareName(1, "e"));
    CHECK_THROWS_AS(vars->GetName(3), InvalidArgument);
    CHECK(vars->GetVariableCount() == 3);
    CHECK(vars->IsIndexValid(2));
    CHECK_FALSE(vars->IsIndexValid(3));
}

// The check on the lock ends the process with SIGABRT, so it runs in a child process to keep the
// test runner alive. A default-constructed Lock holds nothing, which is enough to trigger it.
TEST_CASE("Held-lock operations need a held lock", "[namedvars]") {
    const auto child = RunInChildProcess([] {
        const VarsPtr vars = Vars("a = 1;");
        Lock empty;
        vars->Find(empty, "a");
    });
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("[FATAL] lock not locked, at: ") != std::string::npos);
}

TEST_CASE("Changing values, names and variables", "[namedvars]") {
    const VarsPtr vars = Vars("a = 1; b = [2, 3]; c = 4;");

    CHECK(vars->SetValue("a", VariableBlock(new DataBlock<int>(10))));
    CHECK(vars->SetValue("b", new VariableBlock(new DataBlock<int>(20))));
    std::vector<VariableBlock*> values{new VariableBlock(new DataBlock<int>(30)),
                                       new VariableBlock(new DataBlock<int>(31))};
    // On success the collection takes the blocks and empties the caller's vector, so the pointers
    // cannot be deleted twice.
    CHECK(vars->SetValue("c", values));
    CHECK(values.empty());
    CHECK(DescribeAll(*vars) ==
          std::vector<std::string>{"a = [int 10]", "b = [int 20]", "c = [int 30, int 31]"});

    // Nothing is taken for a missing name
    CHECK_FALSE(vars->SetValue("missing", VariableBlock(new DataBlock<int>(1))));
    // On failure the caller still owns the block. The unique_ptr deletes it at the end of the
    // test, so a collection that had taken it would cause a double delete.
    auto kept = std::make_unique<VariableBlock>(new DataBlock<int>(1));
    CHECK_FALSE(vars->SetValue("missing", kept.get()));
    std::vector<VariableBlock*> keptvalues{kept.get()};
    CHECK_FALSE(vars->SetValue("missing", keptvalues));
    CHECK(keptvalues.size() == 1);

    vars->SetName("b", "bee");
    // Renaming a missing variable is silently ignored.
    vars->SetName("missing", "x");
    {
        Lock guard = vars->GuardLock();
        vars->SetName(guard, 0, "ay");
        vars->RemoveIfExists("c", guard);
        vars->RemoveIfExists("missing", guard);
    }
    CHECK(DescribeAll(*vars) == std::vector<std::string>{"ay = [int 10]", "bee = [int 20]"});

    vars->Remove("missing");
    vars->Remove("ay");
    // Only bee is left, at index 0, so index 1 is out of range and throws, whereas removing a
    // missing name does nothing. The size_t cast selects removal by index.
    CHECK_THROWS_AS(vars->Remove(size_t(1)), InvalidArgument);
    vars->Remove(size_t(0));
    CHECK(vars->GetVariableCount() == 0);

    const NamedVars::VariableVector shared{List("s", "1")};
    vars->SetVec(shared);
    // Compares pointers: SetVec shares the list objects with the caller's vector instead of
    // copying them.
    CHECK(vars->GetValueDirect("s") == shared.front());
}

TEST_CASE("Setting a whole list moves its values into a variable of its name", "[namedvars]") {
    const VarsPtr vars = Vars("a = 1; b = 2;");

    NamedVariableList update("a", "[5, 6]", nullptr, nullptr);
    // Because a exists, the contents are moved into it, and the source ends up without name or
    // values. The caller must not rely on the source after such a call.
    CHECK(vars->SetValue(update));
    CHECK(Describe(update) == " = []");
    CHECK(DescribeAll(*vars) == std::vector<std::string>{"a = [int 5, int 6]", "b = [int 2]"});

    NamedVariableList added("c", "7", nullptr, nullptr);
    // With no variable called c to move into, a new one is appended and the source keeps its name
    // and value.
    CHECK(vars->SetValue(added));
    CHECK(Describe(added) == "c = [int 7]");
    CHECK(DescribeAll(*vars) ==
          std::vector<std::string>{"a = [int 5, int 6]", "b = [int 2]", "c = [int 7]"});

    // The stored variable itself
    CHECK(vars->SetValue(*vars->GetValueDirectRaw("b")));
    CHECK(Describe(*vars->GetValueDirectRaw(1)) == "b = [int 2]");
}

TEST_CASE("Loading a file appends its variables as they come", "[namedvars]") {
    TempFolder folder("NamedVarsFile");
    const std::string file = folder.File("vars.txt");
    WriteWholeFile(file, "a = 1;\r\nb = 2;\r\na = 3;\r\n");
    const VarsPtr vars = Vars("first = 0;");

    // Loading appends without looking for equal names, so a is stored twice and Find gives the
    // earlier one, index 1. The CRLF line ends do not become part of the values.
    REQUIRE(vars->LoadVarsFromFile(file, &TestLog()));
    CHECK(DescribeAll(*vars) ==
          std::vector<std::string>{"first = [int 0]", "a = [int 1]", "b = [int 2]", "a = [int 3]"});
    CHECK(vars->Find("a") == 1);

    const auto mark = TestLog().Mark();
    // A failed load returns false, logs the reason and leaves the four variables in place.
    CHECK_FALSE(vars->LoadVarsFromFile(folder.File("missing.txt"), &TestLog()));
    CHECK(TestLog().HasLineContaining("FileSystem: LoadDataDump: Failed to read file: ", mark));
    CHECK(vars->GetVariableCount() == 4);
}

TEST_CASE("Copies and moves of collections", "[namedvars]") {
    const VarsPtr vars = Vars("a = 1; b = \"x\";");

    const VarsPtr copy(new NamedVars(*vars), false);
    // Changing the copy must not show in the source, so the values themselves are duplicated, not
    // just the pointers to the lists.
    copy->SetValue("a", VariableBlock(new DataBlock<int>(2)));
    CHECK(DescribeAll(*vars) == std::vector<std::string>{"a = [int 1]", "b = [string \"x\"]"});
    CHECK(DescribeAll(*copy) == std::vector<std::string>{"a = [int 2]", "b = [string \"x\"]"});

    // Constructing from a pointer moves the variables out instead of copying them. The source
    // remains a usable, empty collection.
    const VarsPtr stolen(new NamedVars(copy.get()), false);
    CHECK(copy->GetVariableCount() == 0);
    CHECK(stolen->GetVariableCount() == 2);

    const VarsPtr single(new NamedVars(new NamedVariableList("one", "1", nullptr, nullptr)), false);
    CHECK(DescribeAll(*single) == std::vector<std::string>{"one = [int 1]"});
}

TEST_CASE("Typed reads of a variable", "[namedvars]") {
    const VarsPtr vars = Vars("number = \"12\"; padded = \" 12 \"; word = \"abc\"; "
                              "mixed = \"12abc\"; huge = \"99999999999\"; decimal = 7.9; "
                              "truth = true; text = \"TRUE\"; yes = \"yes\"; zero = \"0\"; "
                              "none = [ ]; fraction = \"0.25\";");

    // The test body runs again for each row with a new collection. Text must be a number as a
    // whole, apart from surrounding spaces: " 12 " gives 12, but "12abc" fails, and "99999999999"
    // does not fit an int. The number 7.9 is cut to 7, yet the text "0.25" gives no int. For bool,
    // "TRUE" and "0" are accepted, but "yes" and "12" are not.
    const auto [name, expectedint, expectedbool] =
        GENERATE(table<std::string, int, int>({// -1: no value for that type
                                               {"number", 12, -1},
                                               {"padded", 12, -1},
                                               {"word", -1, -1},
                                               {"mixed", -1, -1},
                                               {"huge", -1, -1},
                                               {"decimal", 7, 1},
                                               {"truth", 1, 1},
                                               {"text", -1, 1},
                                               {"yes", -1, -1},
                                               {"zero", 0, 0},
                                               {"none", -1, -1},
                                               {"missing", -1, -1},
                                               {"fraction", -1, -1}}));
    INFO(name);

    // No row expects -100, so finding it afterwards shows that a failed read left the target
    // alone.
    int number = -100;
    CHECK(vars->GetValueAndConvertTo(name, number) == (expectedint != -1));
    CHECK(number == (expectedint != -1 ? expectedint : -100));

    bool truth = false;
    const bool read = vars->GetValueAndConvertTo(name, truth);
    CHECK(read == (expectedbool != -1));
    if (read)
        CHECK(truth == (expectedbool == 1));

    double fraction = 0;
    if (name == "fraction") {
        CHECK(vars->GetValueAndConvertTo(name, fraction));
        // 0.25 has an exact binary form, so comparing with == is valid here.
        CHECK(fraction == 0.25);
    }
}

TEST_CASE("Typed reads fall back to their default with a complaint", "[namedvars]") {
    const VarsPtr vars = Vars("Width = 640; Name = \"window\"; Vsync = \"often\";");

    const auto mark = TestLog().Mark();
    int width = 0;
    CHECK(vars->LoadIntOrDefault("Width", width, 800, &TestLog(), "Config: "));
    CHECK(width == 640);
    std::string name;
    CHECK(vars->GetStringOrDefault("Name", name, "default", &TestLog(), "Config: "));
    CHECK(name == "window");
    CHECK(TestLog().LinesSince(mark).empty());

    int height = 0;
    // False means the default was used, not that the target is unset: height is 480 afterwards.
    CHECK_FALSE(vars->LoadIntOrDefault("Height", height, 480, &TestLog(), "Config: "));
    CHECK(height == 480);
    // Starts as true so that the false default has to be written for the check to pass. Vsync
    // exists, but "often" cannot be read as a bool.
    bool vsync = true;
    CHECK_FALSE(vars->LoadBoolOrDefault("Vsync", vsync, false, &TestLog(), "Config:"));
    CHECK_FALSE(vsync);
    std::string title;
    // Without a log the default is still applied, and Title is therefore absent from the lines
    // expected below.
    CHECK_FALSE(vars->GetStringOrDefault("Title", title, "Game", nullptr, "Config: "));
    CHECK(title == "Game");
    int fromtext = 0;
    CHECK_FALSE(vars->LoadIntOrDefault("Name", fromtext, 3, &TestLog(), "Config: "));
    CHECK(fromtext == 3);

    // The message puts its own space after the prefix, so "Config: " leads to two spaces and
    // "Config:" to one.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] Config:  invalid variable Height, not found/wrong type",
                                   "[ERROR] Config: invalid variable Vsync, not found/wrong type",
                                   "[ERROR] Config:  invalid variable Name, not found/wrong type"});
}

// The requested type does not matter: s holds "x" but still needs no int default. What counts is
// whether the variable holds data, so an empty list and a block without data both need one.
TEST_CASE("Defaults are needed for missing variables only", "[namedvars]") {
    const VarsPtr vars =
        Vars("i = 1; f = 1.5; d = 1.5000000; b = true; s = \"x\"; list = [1, \"y\"]; none = [ ];");
    for (const std::string name : {"i", "f", "d", "b", "s", "list"}) {
        INFO(name);
        CHECK_FALSE(vars->NeedsDefault<int>(name));
        CHECK_FALSE(vars->NeedsDefault<bool>(name));
        CHECK_FALSE(vars->NeedsDefault<std::string>(name));
    }
    CHECK(vars->NeedsDefault<int>("missing"));
    CHECK(vars->NeedsDefault<std::string>("none"));

    vars->AddVar("empty", new VariableBlock());
    CHECK(vars->NeedsDefault<int>("empty"));
}

TEST_CASE("A collection travels in a packet", "[namedvars][packets]") {
    const VarsPtr vars = Vars("a = 1; b = [2.5, \"x\"]; c = [ ];");
    // The collection accepts a list without a name, but that list does not arrive at the other
    // end: four are stored and three are read back. Reaching the end of the packet shows that no
    // stray bytes are left over.
    vars->Add(std::make_shared<NamedVariableList>("", VariableBlock(new DataBlock<int>(9))));
    REQUIRE(vars->GetVariableCount() == 4);

    sf::Packet packet;
    vars->AddDataToPacket(packet);
    const VarsPtr read(new NamedVars(packet), false);
    CHECK(packet.endOfPacket());
    CHECK(DescribeAll(*read) ==
          std::vector<std::string>{"a = [int 1]", "b = [float 2.5, string \"x\"]", "c = []"});
}

TEST_CASE("Malformed collection packets are refused", "[namedvars][packets]") {
    SECTION("bad counts") {
        // 1001 is one above the largest accepted count, and -1 covers negative counts.
        const auto count = GENERATE(1001, -1);
        sf::Packet packet;
        packet << sf::Int32(count);
        CHECK_THROWS_MATCHES(NamedVars(packet), InvalidArgument,
                             Catch::Message("packet has invalid format"));
    }
    SECTION("no count") {
        sf::Packet packet;
        CHECK_THROWS_MATCHES(NamedVars(packet), InvalidArgument,
                             Catch::Message("packet has invalid format"));
    }
    SECTION("truncated lists") {
        sf::Packet whole;
        Vars("a = 1; b = \"two\";")->AddDataToPacket(whole);
        const std::string bytes(static_cast<const char*>(whole.getData()), whole.getDataSize());
        // The first four bytes are the count, so length 4 promises two lists and delivers none.
        // The loop stops one byte short of the full size, since the complete packet is valid.
        for (size_t length = 4; length < bytes.size(); ++length) {
            INFO(length);
            sf::Packet packet;
            packet.append(bytes.data(), length);
            CHECK_THROWS_AS(NamedVars(packet), InvalidArgument);
        }
    }
}

TEST_CASE("A collection writes at most 1000 lists to a packet", "[namedvars][packets]") {
    const VarsPtr vars(new NamedVars(), false);
    // Adds v0 to v1000, one more than a packet takes, so v1000 is the one cut off.
    for (int i = 0; i < 1001; ++i)
        vars->AddVar(List(std::string("v").append(std::to_string(i)), std::to_string(i)));

    const auto mark = TestLog().Mark();
    sf::Packet packet;
    vars->AddDataToPacket(packet);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] NamedVars: AddDataToPacket: too many variables (sane "
                                   "maximum is 1000 variables), got 1001 variables, truncated to "
                                   "first 1000"});
    const VarsPtr read(new NamedVars(packet), false);
    // The written count must be the reduced one, because a reader refuses 1001.
    CHECK(read->GetVariableCount() == 1000);
}

TEST_CASE("A collection serializes as data-dump lines", "[namedvars]") {
    const VarsPtr vars = Vars("a = 1; b = [\"x\", 2.5];");
    CHECK(vars->Serialize("  ") == "  a = 1;\n  b = [\"x\", 2.5];\n");
    CHECK(vars->Serialize() == "a = 1;\nb = [\"x\", 2.5];\n");

    // Indentation does not affect parsing, so the indented text reads back to the same variables.
    const VarsPtr read = Vars(vars->Serialize("  "));
    CHECK(DescribeAll(*read) == DescribeAll(*vars));
}

TEST_CASE("A wide string with an unpaired surrogate is serialized and read as text",
          "[namedvars]") {
    // 0xD800 is half of a surrogate pair and has no UTF-8 form by itself. It comes out as the
    // replacement character U+FFFD, bytes EF BF BD, and the "1" before it is kept.
    NamedVars vars(std::make_shared<NamedVariableList>(
        "wide", VariableBlock(new DataBlock<std::wstring>(std::wstring{'1', 0xD800}))));
    CHECK(vars.Serialize() == "wide = \"1\xEF\xBF\xBD\";\n");

    std::string text;
    CHECK(vars.GetValueAndConvertTo("wide", text));
    CHECK(text == "1\xEF\xBF\xBD");
    int number = -100;
    // The text is now "1" plus the replacement character, which is not a number as a whole, so the
    // int stays untouched.
    CHECK_FALSE(vars.GetValueAndConvertTo("wide", number));
    CHECK(number == -100);
}

TEST_CASE("Script blocks go in and out of a collection", "[namedvars]") {
    const VarsPtr vars = Vars("a = 1; s = \"text\"; none = [ ];");

    auto* block = new ScriptSafeVariableBlock(new DataBlock<float>(2.5f), "f");
    // AddValue releases one reference to the block it is given. The extra one takes the count from
    // 1 to 2, and the call brings it back to 1, so the block can still be inspected. The stored
    // variable outlives the final Release.
    block->AddRef();
    CHECK(vars->AddValue(block));
    CHECK(block->GetRefCount() == 1);
    block->Release();
    CHECK(Describe(*vars->GetValueDirectRaw("f")) == "f = [float 2.5]");
    CHECK_FALSE(vars->AddValue(nullptr));

    // The returned block already carries a reference for the caller, so the pointer adopts it
    // instead of adding one.
    boost::intrusive_ptr<ScriptSafeVariableBlock> value(vars->GetSingleValueByName("a"), false);
    REQUIRE(value);
    CHECK(value->GetName() == "a");
    CHECK(value->IsValidType());
    CHECK(value->ConvertToValue<int>() == 1);

    CHECK(vars->GetSingleValueByName("missing") == nullptr);
    CHECK(vars->GetSingleValueByName("none") == nullptr);
    // A string needs a running script engine for its script type
    CHECK(vars->GetSingleValueByName("s") == nullptr);
}

TEST_CASE("Threads share a collection", "[namedvars][threading]") {
    const VarsPtr vars(new NamedVars(), false);
    // Catch2 assertions are not thread-safe, so the threads count successful reads and the main
    // thread checks the total after joining.
    std::atomic<int> converted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([&vars, &converted, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string name = std::string("v").append(std::to_string(i % 10));
                // All threads replace the same ten names, v0 to v9. Replacing must be one locked
                // step: if another thread could see the moment between removal and insertion, the
                // read below would sometimes miss the name.
                vars->AddVar(name, new VariableBlock(new DataBlock<int>(t)));
                int value = -1;
                if (vars->GetValueAndConvertTo(name, value))
                    ++converted;
                vars->SetValue(name, VariableBlock(new DataBlock<int>(i)));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    // Four threads with 200 rounds each give 800 reads, and none may fail. Ten variables at the
    // end show that no name was stored twice.
    CHECK(converted == 800);
    CHECK(vars->GetVariableCount() == 10);
}
