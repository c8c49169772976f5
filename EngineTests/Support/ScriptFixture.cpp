/*
 * Sets up a script engine for tests, runs test scripts on it, and finds the line number that
 * __LINE__ gives for a call in a source file. The constructor registers the native types and
 * functions, Module turns script text into a module of that executor, and RunOnWorld wraps a
 * script body in a function, runs it and returns its notes. Scripts report back through Notes, a
 * static list that all fixtures share; it is emptied when a fixture starts or ends and at the
 * start of RunOnWorld.
 */
#include "Support/ScriptFixture.h"

#include "Common/Exceptions.h"
#include "Common/Types/Types.h"
#include "Entities/GameWorld.h"
#include "Script/GenericNatives.h"

#include <cstddef>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>

using namespace AngelScript;

namespace Korvanesh::Test {
namespace {

// AngelScript reports a failed registration as a negative number; zero and positive results, such
// as type ids, pass.
void Check(int result) {
    if (result < 0)
        throw std::runtime_error("test script registration failed: " + std::to_string(result));
}

void Note(const std::string& text) {
    ScriptFixture::Notes.push_back(text);
}

void Throw(int kind, const std::string& message) {
    switch (kind) {
    case 0:
        throw InvalidAccess(message);
    case 1:
        throw InvalidArgument(message);
    case 2:
        throw InvalidState(message);
    case 3:
        throw InvalidType(message);
    case 4:
        throw NotFound(message);
    case 5:
        throw NULLPtr(message);
    case 6:
        throw Exception(message);
    case 7:
        throw std::runtime_error(message);
    default:
        // Throws the number itself, so what leaves the function is an int that a handler for
        // std::exception does not catch. Numbers below 0 or above 7 all end here.
        throw kind;
    }
}

// Works only when called from a script, whose context is then the active one. A context without an
// exception text adds an empty note, so the call still shows in Notes.
void NoteException() {
    const char* text = asGetActiveContext()->GetExceptionString();
    ScriptFixture::Notes.push_back(text ? text : "");
}

void SuspendScript() {
    // This only asks the context to stop: the native call returns first, and the script halts
    // afterwards.
    asGetActiveContext()->Suspend();
}

int GetEventValue(const TestEvent* event) {
    return event->Value;
}

Float2 MakeFloat2(float x, float y) {
    return Float2(x, y);
}
Float3 MakeFloat3(float x, float y, float z) {
    return Float3(x, y, z);
}
Float4 MakeFloat4(float x, float y, float z, float w) {
    return Float4(x, y, z, w);
}
Int2 MakeInt2(int x, int y) {
    return Int2(x, y);
}
Int3 MakeInt3(int x, int y, int z) {
    return Int3(x, y, z);
}

} // namespace

// Static because the registered functions are plain ones that get no fixture to write to. Two
// fixtures alive at once would therefore mix their notes, and either one's end empties the list.
std::vector<std::string> ScriptFixture::Notes;

ScriptFixture::ScriptFixture() : ScriptFixture(nullptr) {}

ScriptFixture::ScriptFixture(const std::function<void(asIScriptEngine*)>& registerFirst) {
    Notes.clear();
    asIScriptEngine* engine = Executor.GetASEngine();
    // An empty function, as the default constructor passes, skips this step.
    if (registerFirst)
        registerFirst(engine);

    RegisterCountedType<TestEvent>(engine, "TestEvent");
    Check(engine->RegisterObjectMethod("TestEvent", "int GetValue() const",
                                       asFUNCTION(GetEventValue), asCALL_CDECL_OBJFIRST));
    RegisterCountedType<TestGenericEvent>(engine, "TestGenericEvent");

    // With asOBJ_NOCOUNT a script handle does not keep the object alive, so the C++ side must keep
    // it for as long as a script can use it.
    Check(engine->RegisterObjectType("TestWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    Check(engine->RegisterObjectProperty("TestWorld", "int Entities",
                                         static_cast<int>(offsetof(TestWorld, Entities))));

    Check(engine->RegisterGlobalFunction("Float2 MakeFloat2(float x, float y)",
                                         asFUNCTION(MakeFloat2), asCALL_CDECL));
    Check(engine->RegisterGlobalFunction("Float3 MakeFloat3(float x, float y, float z)",
                                         asFUNCTION(MakeFloat3), asCALL_CDECL));
    Check(engine->RegisterGlobalFunction("Float4 MakeFloat4(float x, float y, float z, float w)",
                                         asFUNCTION(MakeFloat4), asCALL_CDECL));
    Check(engine->RegisterGlobalFunction("Int2 MakeInt2(int x, int y)", asFUNCTION(MakeInt2),
                                         asCALL_CDECL));
    Check(engine->RegisterGlobalFunction("Int3 MakeInt3(int x, int y, int z)", asFUNCTION(MakeInt3),
                                         asCALL_CDECL));

    // Through the generic adapter: the texts may sit misaligned on the script stack
    Check(engine->RegisterGlobalFunction("void Note(const string &in text)",
                                         KORVANESH_GENERIC(Note)));
    Check(engine->RegisterGlobalFunction("void Throw(int kind, const string &in message)",
                                         KORVANESH_GENERIC(Throw)));
    Check(engine->RegisterGlobalFunction("void NoteException()", asFUNCTION(NoteException),
                                         asCALL_CDECL));
    Check(engine->RegisterGlobalFunction("void SuspendScript()", asFUNCTION(SuspendScript),
                                         asCALL_CDECL));
}

ScriptFixture::~ScriptFixture() {
    Notes.clear();
}

std::shared_ptr<ScriptModule> ScriptFixture::Module(const std::string& code,
                                                    const std::string& section) {
    // Every module has the name "Test"; the ids 1, 2, 3 and so on tell a fixture's modules apart.
    auto module = Executor.CreateNewModule("Test", section, NextModuleID++).lock();
    module->AddScriptSegment(section, 1, code);
    return module;
}

std::vector<std::string> RunOnWorld(ScriptFixture& fixture, GameWorld& world,
                                    const std::string& body, const std::string& prelude) {
    ScriptFixture::Notes.clear();
    // The body becomes the inside of a function, so declarations of its own functions belong in
    // the prelude, and it must not end in a line comment, which would swallow the closing brace. A
    // script exception is caught and noted, so the run still counts as a success. In a world that
    // is not a StandardWorld the cast leaves w null.
    auto module = fixture.Module(prelude + R"(
        void Run(GameWorld@ g) {
            StandardWorld@ w = cast<StandardWorld>(g);
            try { Body(g, w); } catch { NoteException(); }
        }
        void Body(GameWorld@ g, StandardWorld@ w) { )" +
                                 body + " }");
    // Asking for the module builds it, so a script that does not compile shows here, before
    // anything runs.
    if (!module->GetModule())
        throw std::runtime_error("the world script does not build");
    ScriptRunningSetup setup("Run");
    if (fixture.Executor.RunScript<void>(module, setup, &world).Status !=
        SCRIPT_CALL_STATUS::Success)
        throw std::runtime_error("the world script did not run to its end");
    return ScriptFixture::Notes;
}

void RegisterOrThrow(int result) {
    if (result < 0)
        throw std::runtime_error("test registration failed: " + std::to_string(result));
}

namespace {

//! Whether __LINE__ in a macro call spread over several lines names the line that closes the call
//! (clang) instead of the line where it starts (gcc)
#ifdef __clang__
constexpr bool LINE_OF_CALL_IS_ITS_END = true;
#else
constexpr bool LINE_OF_CALL_IS_ITS_END = false;
#endif

//! The number of the line, from the first one given, where the parentheses opened from the start
//! of that line are all closed again (string and character literals skipped)
int LineClosingCall(std::istream& source, std::string line, int number) {
    int depth = 0;
    do {
        // Starts afresh on each line, so a literal has to end on the line where it begins.
        char quote = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const char character = line[i];
            if (quote) {
                // Steps over the escaped character, so that \" does not end the literal.
                if (character == '\\')
                    ++i;
                else if (character == quote)
                    quote = 0;
            } else if (character == '"' || character == '\'') {
                quote = character;
            } else if (character == '(') {
                ++depth;
            } else if (character == ')' && --depth == 0) {
                // The condition above lowers the depth for each closing parenthesis outside
                // literals, also when it does not reach 0.
                return number;
            }
        }
        ++number;
    } while (std::getline(source, line));
    return 0;
}

//! Whether the line starts a statement on a ClassBinder ("shape.Method<...>(" and the like),
//! whose calls report the line where the statement starts on every compiler
bool StartsBinderCall(const std::string& line) {
    // Matches a lower-case receiver, a dot and a capitalised method, as in "shape.Method<";
    // "KORVANESH_BIND(" does not match and counts as a macro call.
    static const std::regex binderCall(R"(^\s*[a-z]\w*\.[A-Z]\w*[<(])");
    return std::regex_search(line, binderCall);
}

} // namespace

int LineOf(const std::string& file, const std::string& text) {
    // Appended rather than added, which GCC 12 takes for an out-of-bounds copy
    std::ifstream source(std::string(KORVANESH_SOURCE_DIR).append("/").append(file));
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        // The first line holding the text wins, so the text has to be one that no earlier line
        // contains.
        if (line.find(text) == std::string::npos)
            continue;
        const bool macroCall = !StartsBinderCall(line);
        // The stream already stands behind the line found, so LineClosingCall reads on from the
        // next one.
        return LINE_OF_CALL_IS_ITS_END && macroCall ? LineClosingCall(source, line, number)
                                                    : number;
    }
    // A file that cannot be opened ends here too, since its first read fails.
    return 0;
}

} // namespace Korvanesh::Test
