/*
 * Writes small script modules into a temporary folder, loads them and checks what they note, log
 * and throw. A test creates its .korgm and .as files through the fixture, calls Index so that the
 * file system and the loader take them in, and then loads by module name. Results come back
 * through two shared channels: Notes, to which scripts and native helpers append in order, and the
 * test log, where a mark taken before an action limits the search to later lines. Several tests
 * turn on the moment a module's last reference goes, so their resets and inner scopes are part of
 * what is checked.
 */
#include "Addons/GameModule.h"

#include "Addons/GameModuleLoader.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Events/EventHandler.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"

#include "Support/EventEngine.h"
#include "Support/ScriptFixture.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include <angelscript.h>
#include <catch2/catch.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! What the tests read of "GameModule", "Event" and "GenericEvent". The description is noted
//! natively.
void NoteDescription(const GameModule* module, const std::string& prefix) {
    ScriptFixture::Notes.push_back(prefix + module->GetDescription());
}

void NoteNumber(const std::string& prefix, int number) {
    ScriptFixture::Notes.push_back(prefix + std::to_string(number));
}

// An event without integer data gives -1, which cannot be mistaken for the tick numbers 1 to 3
// that the tests send through Tick.
int GetTick(const Event* event) {
    const IntegerEventData* data = event->GetIntegerDataForEvent();
    return data ? data->IntegerDataValue : -1;
}

int GetPoints(GenericEvent* event) {
    // The result of the conversion is not looked at, so the start value keeps the return defined
    // if nothing is written to it.
    int points = 0;
    event->GetVariables()->GetValueAndConvertTo("Points", points);
    return points;
}

//! Runs while a test's script calls "void Hook()"
std::function<void()> HookAction;

void Hook() {
    // Calling an empty std::function throws std::bad_function_call, so without this test a
    // script's Hook call would fail whenever no action is set.
    if (HookAction)
        HookAction();
}

//! A data folder for game modules, indexed on request, with the test running inside it, an
//! engine that holds only an event handler, and a loader over the folder. Scripts see the module
//! and event types and also:
//! - "int Mark(const string &in)", which notes the text and returns 0
//! - "void NoteNumber(const string &in, int)", which notes the text and the number
//! - "void Hook()", which runs HookAction
//! - "int SearchFiles()" under the access mask "FullFileSystem"
class GameModuleFixture : public ScriptFixture {
public:
    GameModuleFixture() : Folder("GameModules"), Inside(Folder.Path().string()) {
        // The additions must be in the engine before a script that uses them is compiled, which is
        // why they are made in the constructor. AngelScript reports a failed registration with a
        // negative code, so each result is required to be at least 0. With asCALL_CDECL_OBJFIRST
        // the script object arrives as the first parameter of the plain function.
        asIScriptEngine* engine = Executor.GetASEngine();
        // The executor registers GameModule, Event and GenericEvent; the tests add methods to
        // read them
        REQUIRE(engine->RegisterObjectMethod(
                    "GameModule", "void NoteDescription(const string &in prefix) const",
                    asFUNCTION(NoteDescription), asCALL_CDECL_OBJFIRST) >= 0);
        REQUIRE(engine->RegisterObjectMethod("Event", "int GetTick() const", asFUNCTION(GetTick),
                                             asCALL_CDECL_OBJFIRST) >= 0);
        // Declared without const, unlike GetTick, because the native function takes a non-const
        // event.
        REQUIRE(engine->RegisterObjectMethod("GenericEvent", "int GetPoints()",
                                             asFUNCTION(GetPoints), asCALL_CDECL_OBJFIRST) >= 0);

        REQUIRE(engine->RegisterGlobalFunction("int Mark(const string &in text)", asFUNCTION(Mark),
                                               asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterGlobalFunction("void NoteNumber(const string &in text, int number)",
                                               asFUNCTION(NoteNumber), asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterGlobalFunction("void Hook()", asFUNCTION(Hook), asCALL_CDECL) >= 0);
        // What is registered while this mask is set can be seen just by script modules whose own
        // mask shares the bit, so SearchFiles stays unknown to a module without the extra right.
        // The call returns the previous mask, which is put back below so that later registrations
        // are not restricted as well.
        const asDWORD mask = engine->SetDefaultAccessMask(4);
        REQUIRE(engine->RegisterGlobalFunction("int SearchFiles()", asFUNCTION(SearchFiles),
                                               asCALL_CDECL) >= 0);
        engine->SetDefaultAccessMask(mask);

        // The path is relative and lands in the temporary folder because the members, Inside among
        // them, are built before this body runs. The lib folder serves the test that finds a
        // source file away from its module file.
        std::filesystem::create_directories("Data/Scripts/lib");
    }

    // HookAction is global and its captures refer to locals of a test body that has already ended.
    // This body runs before the members and the base are destroyed, so a script that calls Hook
    // during their teardown finds no action.
    ~GameModuleFixture() { HookAction = nullptr; }

    //! Writes "Data/Scripts/<file>.korgm" with an object named name around the body
    static void ModuleFile(const std::string& file, const std::string& name,
                           const std::string& body, const std::string& top = "Version = \"1\";") {
        // The text in top stands before the object, not inside it, and an empty top just leaves a
        // blank first line. ModuleFile("stage", "stage", body) therefore writes the line Version =
        // "1"; then the opening line of the GameModule "stage" object, the body and the closing
        // brace. This default is where the "v1" in the expected full descriptions comes from.
        WriteWholeFile("Data/Scripts/" + file + ".korgm",
                       top + "\no GameModule \"" + name + "\" {\n" + body + "\n}\n");
    }

    //! A module of one source file, named after it
    static void SimpleModule(const std::string& name, const std::string& code,
                             const std::string& extra = "") {
        // One name serves as script file, module file and module name. The extra text goes inside
        // the object after the sourcefiles block, so it can add an import or export block:
        // SimpleModule("stage", code, "t import {\nbase\n}") makes a module that compiles stage.as
        // and imports base.
        WriteWholeFile("Data/Scripts/" + name + ".as", code);
        ModuleFile(name, name, "l properties {\n}\nt sourcefiles {\n" + name + ".as\n}\n" + extra);
    }

    // Call it once the test's files are written, since the loader builds its list of modules here.
    // Files is initialised before the loader looks for module files.
    void Index() {
        REQUIRE(Files.Init(&TestLog()));
        Loader.Init();
    }

    // The requester is the text that shows up after "owned by:" in the description of a newly
    // built module; a load that finds a living module leaves that module's owner as it was.
    boost::intrusive_ptr<GameModule> Load(const std::string& name,
                                          const char* requester = "ZoviraGame") {
        return Loader.Load(name, requester);
    }

    //! The message of the NotFound that loading throws
    std::string LoadFailure(const std::string& name) {
        // Another exception type is not caught here and ends the test as an unexpected exception,
        // so the type is checked along with the message. FAIL throws, and the return after it
        // merely gives the function a value on that path.
        try {
            Loader.Load(name, "ZoviraGame");
        } catch (const NotFound& e) {
            return e.what();
        }
        FAIL("the module loaded");
        return {};
    }

    void Tick(int number) {
        Handler.CallEvent(new Event(EVENT_TYPE_TICK, new IntegerEventData(number)));
    }

    void Generic(const std::string& type, int points) {
        NamedVars values;
        // The name must match the one GetPoints asks for, or the script would not see the value.
        values.AddVar("Points", new VariableBlock(new DataBlock<int>(points)));
        Handler.CallEvent(new GenericEvent(type, values));
    }

    // Members are built in this order and destroyed in reverse. Inside needs the path of Folder,
    // so Folder comes first, and at the end Inside goes before the folder does. Loader is last, so
    // it is destroyed while the file system and the event handler still exist. Handler refers into
    // TestEngine and must follow it.
    TempFolder Folder;
    WorkingFolder Inside;
    FileSystem Files;
    IDFactory Ids;
    EventEngine TestEngine;
    EventHandler& Handler = TestEngine.Events;
    GameModuleLoader Loader;

private:
    // Returning a value lets a script call it from a global initialiser, such as int Base =
    // Mark("base"). Those run when the module is built, so the order of the notes shows the order
    // in which source files took effect.
    static int Mark(const std::string& text) {
        Notes.push_back(text);
        return 0;
    }
    // The value does not matter; the test asks whether a script that names the function compiles.
    static int SearchFiles() { return 1; }
};

//! Notes the description of the module it is given when it starts
const std::string InitNoting = R"(
[@Listener="OnInit"]
int Started(GameModule@ module, Event@ event) {
    module.NoteDescription("init ");
    return 0;
}
)";

} // namespace

TEST_CASE_METHOD(GameModuleFixture, "A loaded module is shared while it lives", "[gamemodule]") {
    SimpleModule("microbe_stage", InitNoting);
    Index();

    auto first = Load("microbe_stage");
    auto second = Load("microbe_stage", "SomeoneElse");
    // Both pointers are the same object, the owner is still the first requester rather than
    // "SomeoneElse", and the one init note shows that the second load did not run OnInit again.
    CHECK(first == second);
    CHECK(first->GetDescription() == "GameModule(microbe_stage)  owned by: ZoviraGame.");
    CHECK_FALSE(first->IsInitializing());
    CHECK(Notes ==
          std::vector<std::string>{"init GameModule(microbe_stage)  owned by: ZoviraGame."});

    // Every reference gone: the next load builds a new module from the same file
    first.reset();
    // Here the last reference goes. The loader does not keep the module alive itself, otherwise
    // the next load would return the old one instead of logging a reload.
    second.reset();
    const size_t mark = TestLog().Mark();
    auto third = Load("microbe_stage", "Later");
    CHECK(TestLog().HasLineContaining("[INFO] GameModuleLoader: reloading unloaded module", mark));
    CHECK(Notes == std::vector<std::string>{"init GameModule(microbe_stage)  owned by: ZoviraGame.",
                                            "init GameModule(microbe_stage)  owned by: Later."});
}

TEST_CASE_METHOD(GameModuleFixture, "The full description shows the version and the file",
                 "[gamemodule]") {
    // GENERATE runs the whole test once per row, with a new fixture and folder for each. A number
    // without quotes is read as text, and the row without a Version shows -1.
    const auto [top, version] = GENERATE(table<std::string, std::string>({
        {"Version = \"0.4.2\";", "0.4.2"},
        {"Version = 3;", "3"},
        {"", "-1"},
    }));
    CAPTURE(top);

    WriteWholeFile("Data/Scripts/stage.as", "int Nothing() { return 0; }\n");
    ModuleFile("microbe_stage", "microbe_stage", "l properties {\n}\nt sourcefiles {\nstage.as\n}",
               top);
    Index();

    const size_t mark = TestLog().Mark();
    const auto module = Load("microbe_stage");
    CHECK(module->GetDescription(true) == "GameModule(microbe_stage v" + version +
                                              ")  owned by: ZoviraGame, loaded from file: "
                                              "./Data/Scripts/microbe_stage.korgm.");
    // Comparing the two truth values checks both directions: the error must be logged in the row
    // without a Version and must be absent in the other two.
    CHECK(TestLog().HasLineContaining(
              "[ERROR] GameModule: invalid variable Version, not found/wrong type", mark) ==
          top.empty());
}

TEST_CASE_METHOD(GameModuleFixture, "Refused module files fail the load with the reason",
                 "[gamemodule]") {
    // The expected messages are nested. Prefix is what a failed first load puts in front, Refused
    // adds the part for a module that could not be built from its file, and Invalid adds the
    // module's path. The row that removes the file uses Prefix alone, because there is no file
    // left to parse.
    const std::string Prefix = "module failed initial loading: broken from path: "
                               "./Data/Scripts/broken.korgm, inner exception: ";
    const std::string Refused = Prefix + "Module failed to load due to exception: ";
    const std::string Invalid = Refused + "GameModule(./Data/Scripts/broken.korgm) ";
    const std::string NoSources = Refused + "At least one source file expected in sourcefiles "
                                            "(even if this module only consists of public "
                                            "definitions)";

    const std::string Good = "l properties {\n}\nt sourcefiles {\nstage.as\n}";
    // What the file holds when the module is loaded; "-" removes it after indexing
    const auto [body, atload, failure] = GENERATE_REF(table<std::string, std::string, std::string>({
        {"t sourcefiles {\nstage.as\n}", "",
         Refused + "File contains invalid GameModule, properties or sourcefiles not found"},
        {"l properties {\n}", "",
         Refused + "File contains invalid GameModule, properties or sourcefiles not found"},
        {"l properties {\n}\nt sourcefiles {\n}", "", NoSources},
        {"l properties {\n}\nt sourcefiles {\n    // none yet\n\n}", "", NoSources},
        {"l properties {\n}\nt sourcefiles {\nmissing.as\n}", "",
         Invalid + "can't find source file: missing.as"},
        {"l properties {\n}\nt sourcefiles {\nstage.as\n}\nt export {\ngone.as\n}", "",
         Invalid + "can't find exported file: gone.as"},
        {"l properties {\nExtraAccess = [\"FullFileSystem\", \"Builtin\"];\n}\n"
         "t sourcefiles {\nstage.as\n}",
         "", Invalid + "has an invalid value for property 'ExtraAccess': not string"},
        {"l properties {\nExtraAccess = 42;\n}\nt sourcefiles {\nstage.as\n}", "",
         Invalid + "has an invalid value for property 'ExtraAccess': No ScriptAccess value "
                   "named '42'"},
        {"l properties {\nExtraAccess = \"FullFileSystem+\";\n}\nt sourcefiles {\nstage.as\n}", "",
         Invalid + "has an invalid value for property 'ExtraAccess': ScriptAccess value ended in "
                   "'+'"},
        {Good, "o GameModule \"broken\" {", Refused + "File is invalid"},
        {Good, "o A \"broken\" {\n}\no B \"other\" {\n}\n",
         Refused + "File contains invalid number of objects, single GameModule expected"},
        {Good, "-", Prefix + "file doesn't exist: ./Data/Scripts/broken.korgm"},
    }));
    CAPTURE(body, atload);

    WriteWholeFile("Data/Scripts/stage.as", "int Nothing() { return 0; }\n");
    ModuleFile("broken", "broken", body);
    Index();

    // The file is changed after Index on purpose. It has to be valid while the loader lists it, or
    // the name "broken" would not be found and the load would fail earlier with another message.
    if (atload == "-")
        std::filesystem::remove("Data/Scripts/broken.korgm");
    else if (!atload.empty())
        WriteWholeFile("Data/Scripts/broken.korgm", atload);

    CHECK(LoadFailure("broken") == failure);
}

TEST_CASE_METHOD(GameModuleFixture, "Source files are also found by name in the script files",
                 "[gamemodule]") {
    // The script lies in lib while the module file, one folder up, names it without a path, so it
    // is not beside the module file and has to be found by its name. The note from its global
    // initialiser proves that it was compiled.
    WriteWholeFile("Data/Scripts/lib/elsewhere.as", "int Start = Mark(\"elsewhere\");\n");
    ModuleFile("stage", "stage", "l properties {\n}\nt sourcefiles {\nelsewhere.as\n}");
    Index();

    const auto module = Load("stage");
    CHECK(Notes == std::vector<std::string>{"elsewhere"});
}

TEST_CASE_METHOD(GameModuleFixture, "Extra access adds to the module's script access",
                 "[gamemodule]") {
    // The first row names FullFileSystem alone and still builds, although the script also needs
    // Builtin and DefaultEngine: the property adds to the rights a module has anyway and does not
    // replace them. The rows without FullFileSystem fail at the call to SearchFiles.
    const auto [properties, builds] = GENERATE(table<std::string, bool>({
        {"ExtraAccess = \"FullFileSystem\";", true},
        {"ExtraAccess = \"Builtin+FullFileSystem\";", true},
        {"ExtraAccess = \"\";", false},
        {"", false},
    }));
    CAPTURE(properties);

    // Needs all three rights: Builtin for arrays, DefaultEngine for notifiers, FullFileSystem
    WriteWholeFile("Data/Scripts/search.as", R"(
        void Callback() {}
        array<int> Found = { SearchFiles() };
        ScriptNotifier@ Notifier = ScriptNotifier(Callback);
    )");
    ModuleFile("search", "search",
               "l properties {\n" + properties + "\n}\nt sourcefiles {\nsearch.as\n}");
    Index();

    const size_t mark = TestLog().Mark();
    if (builds) {
        CHECK(Load("search"));
    } else {
        CHECK(LoadFailure("search") ==
              "module failed initial loading: search from path: ./Data/Scripts/search.korgm, "
              "inner exception: Module failed to load due to exception: module Init failed");
        CHECK(TestLog().HasLineContaining(
            "[ERROR] GameModule: Init: failed to build AngelScript module", mark));
    }
}

TEST_CASE_METHOD(GameModuleFixture, "An importing module compiles the exports after its own files",
                 "[gamemodule]") {
    const bool exports = GENERATE(true, false);
    CAPTURE(exports);

    WriteWholeFile("Data/Scripts/shared.as", "int Shared = Mark(\"shared\");\n");
    SimpleModule("base", "int Base = Mark(\"base\");\n", exports ? "t export {\nshared.as\n}" : "");
    SimpleModule("stage", "int Stage = Mark(\"stage\");\n", "t import {\nbase\n}");
    Index();

    const size_t mark = TestLog().Mark();
    const auto stage = Load("stage");
    REQUIRE(stage);

    if (exports) {
        // The imported module is loaded, and its globals run, before the importer is built, so
        // "base" comes first. The exported file is compiled into the importer after the importer's
        // own source. "shared" appears once, so base does not run the file it exports.
        CHECK(Notes == std::vector<std::string>{"base", "stage", "shared"});
    } else {
        CHECK(Notes == std::vector<std::string>{"base", "stage"});
        CHECK(TestLog().HasLineContaining(
            "[WARNING] GameModule: Init: imported module \"base\" doesn't specify any exports",
            mark));
    }

    // The import is shared, owned by the module that loaded it first
    const auto base = Load("base", "Someone");
    // The owner text of base is the full description of stage, which ends with its own full stop,
    // and the description of base then adds another. That is why two stops follow the path.
    CHECK(base->GetDescription() ==
          "GameModule(base)  owned by: GameModule(stage v1)  owned by: ZoviraGame, loaded from "
          "file: ./Data/Scripts/stage.korgm..");
}

TEST_CASE_METHOD(GameModuleFixture, "Modules importing each other fail to load", "[gamemodule]") {
    SimpleModule("a", "int A = 1;\n", "t import {\nb\n}");
    SimpleModule("b", "int B = 1;\n", "t import {\na\n}");
    Index();

    const size_t mark = TestLog().Mark();
    // The thrown message says just that Init failed. The circular import behind it is found in the
    // log: a loads b, b asks for a, and the loader refuses since a is still being loaded.
    CHECK(LoadFailure("a") ==
          "module failed initial loading: a from path: ./Data/Scripts/a.korgm, inner exception: "
          "Module failed to load due to exception: module Init failed");

    // The owner chain grows with each import, so this text for a also appears inside the
    // description of b in the first log line checked below.
    const std::string description =
        "GameModule(a v1)  owned by: ZoviraGame, loaded from file: ./Data/Scripts/a.korgm.";
    CHECK(TestLog().HasLineContaining(
        "[ERROR] GameModuleLoader: Load: circular dependency detected, module: a is being "
        "loaded by: GameModule(b v1)  owned by: " +
            description,
        mark));
    CHECK(TestLog().HasLineContaining("[ERROR] GameModule: Init: module \"b\" could not be "
                                      "loaded by: " +
                                          description + ", exception:",
                                      mark));
    CHECK(TestLog().HasLineContaining(
        "[EXCEPTION] module failed initial loading: b from path: ./Data/Scripts/b.korgm", mark));

    // Both failed modules are gone; loading again starts over
    const size_t again = TestLog().Mark();
    // b was loaded once before, as an import, so this attempt takes the reload path, whose message
    // opens differently from that of a first load. Just the opening is compared.
    CHECK(LoadFailure("b").starts_with("module file no longer exists: b from path: "));
    CHECK(TestLog().HasLineContaining("GameModuleLoader: reloading unloaded module", again));
}

TEST_CASE_METHOD(GameModuleFixture, "The loader lists the module files it finds", "[gamemodule]") {
    WriteWholeFile("Data/Scripts/stage.as", "int Nothing() { return 0; }\n");
    const std::string body = "l properties {\n}\nt sourcefiles {\nstage.as\n}";
    ModuleFile("dup_first", "dup", body, "Version = \"first\";");
    ModuleFile("dup_second", "dup", body, "Version = \"second\";");
    WriteWholeFile("Data/Scripts/two.korgm", "o A \"one\" {\n}\no B \"two\" {\n}\n");
    WriteWholeFile("Data/Scripts/syntax.korgm", "o GameModule \"syntax\" {\n");

    // The mark comes before Index because the list of module files is logged while the loader
    // initialises.
    const size_t mark = TestLog().Mark();
    Index();

    const auto lines = TestLog().LinesSince(mark);
    const auto listed = std::find(lines.begin(), lines.end(),
                                  "[INFO] GameModuleLoader: detected following module files: ");
    REQUIRE(listed != lines.end());
    // The search starts at the heading and compares whole lines, so a matching line logged before
    // the list, or a line with extra text, does not count.
    const auto has = [&](const std::string& line) {
        return std::find(listed, lines.end(), line) != lines.end();
    };
    CHECK(has("[INFO] \t./Data/Scripts/dup_first.korgm which contains module \"dup\""));
    CHECK(has("[INFO] \t./Data/Scripts/dup_second.korgm which contains module \"dup\""));
    CHECK(has("[ERROR] GameModuleLoader: detected duplicate module name \"dup\" at path: "
              "./Data/Scripts/dup_second.korgm earlier version was loaded from path: "
              "./Data/Scripts/dup_first.korgm"));
    CHECK(has("[INFO] \t./Data/Scripts/two.korgm which is invalid: file doesn't contain just "
              "one object"));
    CHECK(has("[INFO] \t./Data/Scripts/syntax.korgm which is invalid: file has invalid syntax"));

    // The first file of a name wins
    CHECK(Load("dup")->GetDescription(true) ==
          "GameModule(dup vfirst)  owned by: ZoviraGame, loaded from file: "
          "./Data/Scripts/dup_first.korgm.");

    // The rows show that the extension is no part of a module name, and that an object in a file
    // refused at indexing cannot be loaded. The checks above run again for each row.
    const auto [name, failure] = GENERATE(table<std::string, std::string>({
        {"dup.korgm", "no module found with name (hint: remove extension): dup.korgm"},
        {"one", "no module found with name (hint: remove extension): one"},
    }));
    const size_t failed = TestLog().Mark();
    CHECK(LoadFailure(name) == failure);
    CHECK(TestLog().HasLineContaining(
        "[ERROR] GameModuleLoader: module with name doesn't exist: " + name, failed));
}

TEST_CASE_METHOD(GameModuleFixture, "A module's listeners receive the events they name",
                 "[gamemodule]") {
    SimpleModule("listening", R"(
        [@Listener="OnTick"]
        int Ticked(GameModule@ module, Event@ event) {
            NoteNumber("tick ", event.GetTick());
            module.NoteDescription("ticking ");
            return 0;
        }
        [@Listener="Generic", "Score"]
        int Scored(GameModule@ module, GenericEvent@ event) {
            NoteNumber("score ", event.GetPoints());
            return 0;
        }
        [@Listener="OnClick"]
        int Clicked(GameModule@ module, Event@ event) { return 0; }
        [@Listener="OnRelease"]
        int Released(GameModule@ module, Event@ event) {
            if (module is null)
                Note("released without module");
            else
                module.NoteDescription("released ");
            return 0;
        }
    )");
    Index();

    const size_t mark = TestLog().Mark();
    auto module = Load("listening");
    // A listener for an unknown event type is warned about but does not stop the module from
    // loading, as the events below show.
    CHECK(TestLog().HasLineContaining("[WARNING] GameModule: unknown event type OnClick, did you "
                                      "intent to use Generic type?",
                                      mark));

    Tick(1);
    Tick(2);
    // The Scored listener names the generic type "Score", so the 30 arrives while the "Other"
    // event with 40 leaves no note.
    Generic("Score", 30);
    Generic("Other", 40);
    const std::string ticking = "ticking GameModule(listening)  owned by: ZoviraGame.";
    CHECK(Notes == std::vector<std::string>{"tick 1", ticking, "tick 2", ticking, "score 30"});
    Notes.clear();

    SECTION("released by its owner") {
        // The second call must have no effect: one "released" note is expected, not two. The owner
        // releases while still holding a reference, so the listener is given the module.
        module->ReleaseScript();
        module->ReleaseScript();
        CHECK(Notes ==
              std::vector<std::string>{"released GameModule(listening)  owned by: ZoviraGame."});

        // No listener is left to run
        Tick(3);
        CHECK(Notes.size() == 1);
    }
    SECTION("released with its last reference") {
        // A module being destroyed is not handed to its scripts
        module.reset();
        // The listener still runs from the destructor but gets a null module, since a handle taken
        // then could not keep the object alive. A script's OnRelease has to allow for that.
        CHECK(Notes == std::vector<std::string>{"released without module"});
        Tick(3);
        CHECK(Notes.size() == 1);
    }
}

TEST_CASE_METHOD(GameModuleFixture, "A load while a module's last reference goes builds it anew",
                 "[gamemodule][threading]") {
    SimpleModule("stage", InitNoting + R"(
        [@Listener="OnRelease"]
        int Released(GameModule@ module, Event@ event) {
            Hook();
            return 0;
        }
    )");
    Index();

    auto dying = Load("stage");
    // Kept for comparison and not dereferenced after the reset. The new module is built while the
    // destructor of the old one is still running, so the old storage is still in use and the
    // addresses must differ.
    const GameModule* dyingaddress = dying.get();

    // Runs inside the module's destructor: the module is past its last reference and has not
    // reported yet
    boost::intrusive_ptr<GameModule> loaded;
    HookAction = [&] {
        HookAction = nullptr;
        std::thread loader([&] {
            loaded = Load("stage", "OtherThread");
            asThreadCleanup();
        });
        // Waiting here holds the destructor open until the other thread has finished its load. It
        // also keeps the two threads from writing Notes at the same time. If the destroying thread
        // held a lock that Load needs, the test would hang at this point.
        loader.join();
    };

    const size_t mark = TestLog().Mark();
    dying.reset();

    REQUIRE(loaded);
    CHECK(loaded.get() != dyingaddress);
    CHECK(TestLog().HasLineContaining("[INFO] GameModuleLoader: reloading unloaded module", mark));
    // The old module ends after its successor is in place, and its late report must neither be
    // logged nor displace the new module, which the last check loads again by name.
    CHECK_FALSE(TestLog().HasLineContaining("reported destruction", mark));
    CHECK(Notes.back() == "init GameModule(stage)  owned by: OtherThread.");

    // The new module stays the one that is named
    CHECK(Load("stage") == loaded);
}

TEST_CASE_METHOD(GameModuleFixture, "A module outliving its loader no longer reports to it",
                 "[gamemodule]") {
    SimpleModule("stage", InitNoting);
    SimpleModule("dropped", InitNoting);
    Index();

    boost::intrusive_ptr<GameModule> kept;
    const size_t mark = TestLog().Mark();
    {
        GameModuleLoader loader;
        loader.Init();
        kept = loader.Load("stage", "ZoviraGame");
        // The returned pointer is discarded at once, so "dropped" is already gone when the inner
        // loader is destroyed, while kept still holds "stage". Just the latter may be reported as
        // having outside references.
        loader.Load("dropped", "ZoviraGame");
    }
    CHECK(TestLog().HasLineContaining(
        "[ERROR] GameModuleLoader: module \"stage\" still has outside references. It won't be "
        "unloaded!",
        mark));
    CHECK_FALSE(TestLog().HasLineContaining("\"dropped\" still has outside references", mark));

    // The module is destroyed after its loader, so it must no longer call into it; a line about a
    // reported destruction would show that it did.
    kept.reset();
    CHECK_FALSE(TestLog().HasLineContaining("reported destruction", mark));
}

TEST_CASE_METHOD(GameModuleFixture, "A script handle keeps its game module alive",
                 "[gamemodule][script][bindings]") {
    SimpleModule("stage", R"(
        [@Listener="OnRelease"]
        int Released(GameModule@ module, Event@ event) {
            Note("released");
            return 0;
        }
    )");
    Index();
    auto keeper = Module(R"(
        GameModule@ Kept;
        void Keep(GameModule@ module) { @Kept = module; }
        void Describe() { Note(Kept.GetDescription()); Note(Kept.GetDescription(true)); }
        void Drop() { @Kept = null; }
    )",
                         "keeper.as");

    auto module = Load("stage");
    ScriptRunningSetup keep("Keep");
    // The script receives a plain pointer, and storing it in the global handle Kept takes a
    // reference of its own. That reference is what the module lives on after the reset below.
    REQUIRE(Executor.RunScript<void>(keeper, keep, module.get()).Status ==
            SCRIPT_CALL_STATUS::Success);

    // The loader and the test let go; the script's handle is the last one
    module.reset();
    // The OnRelease listener would have noted "released" if the reset had destroyed the module.
    CHECK(Notes.empty());

    ScriptRunningSetup describe("Describe");
    REQUIRE(Executor.RunScript<void>(keeper, describe).Status == SCRIPT_CALL_STATUS::Success);
    CHECK(Notes == std::vector<std::string>{"GameModule(stage)  owned by: ZoviraGame.",
                                            "GameModule(stage v1)  owned by: ZoviraGame, loaded "
                                            "from file: ./Data/Scripts/stage.korgm."});

    Notes.clear();
    ScriptRunningSetup drop("Drop");
    REQUIRE(Executor.RunScript<void>(keeper, drop).Status == SCRIPT_CALL_STATUS::Success);
    // Setting the handle to null drops the last reference, and the listener has run by the time
    // the script call returns.
    CHECK(Notes == std::vector<std::string>{"released"});
}
