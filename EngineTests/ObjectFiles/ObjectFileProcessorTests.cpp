#include "ObjectFiles/ObjectFileProcessor.h"

#include "Handlers/IDFactory.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/ChildProcess.h"
#include "Support/ObjectFileDescription.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const std::string FIXTURES = KORVANESH_TEST_FIXTURES "/ObjectFiles/";

//! The script executor and the id factory that script blocks need
struct ScriptHost {
    ScriptExecutor Executor{EngineScriptBinders()};
    IDFactory Ids;
};

std::unique_ptr<ObjectFile> Read(const std::string& text,
                                 OBJECTFILE_READ_MODE mode = OBJECTFILE_READ_ALL) {
    return ObjectFileProcessor::ProcessObjectFileFromString(text, "test.txt", &TestLog(), mode);
}

//! The lines of an object's text block
std::vector<std::string> Lines(const ObjectFileTextBlock& block) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < block.GetLineCount(); ++i)
        lines.push_back(block.GetLine(i));
    return lines;
}

std::vector<std::string> ErrorsSince(size_t mark) {
    std::vector<std::string> errors;
    for (const std::string& line : TestLog().LinesSince(mark)) {
        if (line.rfind("[ERROR] ", 0) == 0)
            errors.push_back(line.substr(8));
    }
    return errors;
}

} // namespace

TEST_CASE("A game module file is read into its values, objects, blocks, script and templates",
          "[objectfiles]") {
    ScriptHost host;
    const size_t mark = TestLog().Mark();
    const auto file = ObjectFileProcessor::ProcessObjectFile(FIXTURES + "sample.korgm", &TestLog());
    REQUIRE(file);
    CHECK(ErrorsSince(mark).empty());

    CHECK(Describe(*file) == R"(variable Version = [string "1.2.0"]
variable Statistic = [int 4]
definition "ShipTemplate" <"NAME" "SPEED" >
  object "NAME" type "Ship"
    prefix "Spawnable"
    list "stats"
      Speed = [string "SPEED"]
      Label = [string "NAME ship"]
    text "notes"
      |A ship called NAME|
object "sample_stage" type "GameModule"
  list "properties"
    ExtraAccess = [string "FullFileSystem"]
    Sizes = [int 1, float 2.5, string "three"]
  text "sourcefiles"
    |stage.as|
    |helpers/tools.as|
  text "export"
    |shared.as|
  text "import"
    |base_module|
  script "stage_script"
    |int Run() {
    return 42;
}
|
object "red" type "Ship" templated
  prefix "Spawnable"
  list "stats"
    Speed = [int 5]
    Label = [string "red ship"]
  text "notes"
    |A ship called red|
object "blue" type "Ship" templated
  prefix "Spawnable"
  list "stats"
    Speed = [int 7]
    Label = [string "blue ship"]
  text "notes"
    |A ship called blue|
instance "ShipTemplate" <"red" "5" >
instance "ShipTemplate" <"blue" "7" >
)");

    // The script block became a module with one segment that starts on the source's own line
    const auto module = file->GetObjectWithType("GameModule")->GetScript()->GetModuleSafe();
    REQUIRE(module);
    REQUIRE(module->GetScriptSegmentCount() == 1);
    CHECK(module->GetScriptSegment(0)->SourceFile == FIXTURES + "sample.korgm");
    CHECK(module->GetScriptSegment(0)->StartLine == 34);
    CHECK(module->GetSource() == FIXTURES + "sample.korgm(34)");
    CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_READYTOBUILD);

    ScriptRunningSetup setup("Run");
    const auto result = host.Executor.RunScript<int>(module, setup);
    CHECK(result.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(result.Value == 42);

    CHECK(file->GetAllObjectsWithType("Ship").size() == 2);
    CHECK(file->GetObjectWithType("Missing") == nullptr);
}

TEST_CASE("Files that cannot be read, empty files and byte order marks", "[objectfiles]") {
    size_t mark = TestLog().Mark();
    const auto withMark = ObjectFileProcessor::ProcessObjectFile(FIXTURES + "bom.txt", &TestLog());
    REQUIRE(withMark);
    CHECK(withMark->GetVariables()->GetVariableType("First") == DATABLOCK_TYPE_INT);

    TempFolder folder("ObjectFileRead");
    WriteWholeFile(folder.File("empty.txt"), "");
    CHECK_FALSE(ObjectFileProcessor::ProcessObjectFile(folder.File("empty.txt"), &TestLog()));
    CHECK(ErrorsSince(mark).empty());

    CHECK_FALSE(ObjectFileProcessor::ProcessObjectFile(folder.File("missing.txt"), &TestLog()));
    CHECK(ErrorsSince(mark) ==
          std::vector<std::string>{
              "ObjectFileProcessor: ProcessObjectFile: file could not be read: " +
              folder.File("missing.txt")});

    const auto empty = Read("");
    REQUIRE(empty);
    CHECK(Describe(*empty).empty());
}

TEST_CASE("A parse error is reported with its file and line, then the reading stops",
          "[objectfiles]") {
    const auto [text, errors] = GENERATE(table<std::string, std::vector<std::string>>({
        {"o Type 'Name' {\n}",
         {"ObjectFileProcessor: ObjectFile object doesn't have a name, because prefixes are messed "
          "up(expected quoted "
          "std::string like this: \"o Type Prefix 'MyName'\"), file: test.txt:1",
          "ObjectFileProcessor: processing an object has failed, file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:2"}},
        {"o \"N\" {\n    l vars {\n        junk\n    }\n}\n",
         {"ObjectFileProcessor: ObjectFile named variable is malformed, unknown block?, file: "
          "test.txt:3-4",
          "ObjectFileProcessor: ObjectFile variable list has an invalid variable, file: test.txt:3",
          "ObjectFileProcessor: ObjectFile object contains an invalid variable list, file: "
          "test.txt:2",
          "ObjectFileProcessor: processing an object has failed, file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:4"}},
        {"a = 1;\nb = \"open;\nc = 2;\n",
         {"ObjectFileProcessor: ObjectFile block isn't a named variable, unknown block?, file: "
          "test.txt:4",
          "ObjectFileProcessor: processing a NamedVariableList has failed, file: test.txt:4",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:4",
          "ObjectFileProcessor: parsing ended inside unclosed quotes, file: test.txt:4"}},
        {"a = 1;\na = 2;\n",
         {"ObjectFileProcessor: variable name (\"a\") already in use, file: test.txt:2",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:3"}},
        {"value\n",
         {"ObjectFileProcessor: ObjectFile block isn't a named variable, unknown block?, file: "
          "test.txt:2",
          "ObjectFileProcessor: processing a NamedVariableList has failed, file: test.txt:2",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:2"}},
        {"o \"N\" {\n}\no \"N\" {\n}\n",
         {"ObjectFileProcessor: object has a conflicting name, name: \"N\", file: test.txt:3",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:5"}},
        {"o \"N\" {\n    l a {\n    }\n    l a {\n    }\n}\n",
         {"ObjectFileProcessor: ObjectFile variable list has conflicting name inside its object, "
          "file: test.txt:4",
          "ObjectFileProcessor: ObjectFile object contains an invalid variable list, file: "
          "test.txt:4",
          "ObjectFileProcessor: processing an object has failed, file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:6"}},
        {"o \"N\" {\n    s {\n@%};\n}\n",
         {"ObjectFileProcessor: ObjectFile script block is missing the source code, file: "
          "test.txt:3",
          "ObjectFileProcessor: ObjectFile object contains an invalid script block, file: "
          "test.txt:2",
          "ObjectFileProcessor: processing an object has failed, file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:3"}},
        {"o \"N\" {\n    t a {\n        x\n",
         {"ObjectFileProcessor: ObjectFile text block is missing the closing '}', file: test.txt:2",
          "ObjectFileProcessor: ObjectFile object contains an invalid text block, file: test.txt:2",
          "ObjectFileProcessor: processing an object has failed, file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:4"}},
        {"o \"N\" {\n    l a {\n",
         {"ObjectFileProcessor: ObjectFile variable list is missing the closing '}', file: "
          "test.txt:2",
          "ObjectFileProcessor: ObjectFile object contains an invalid variable list, file: "
          "test.txt:2",
          "ObjectFileProcessor: processing an object has failed, file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:3"}},
        {"o \"N\" {\n /* l a {\n",
         {"ObjectFileProcessor: ObjectFile object \"N\" is missing a closing '}' after its "
          "contents, file: test.txt:1",
          "ObjectFileProcessor: processing an object has failed, file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:3",
          "ObjectFileProcessor: parsing ended inside unclosed comment, file: test.txt:3"}},
        {"template<A> ab: o \"A\" {\n}\n",
         {"ObjectFileProcessor: ObjectFile template has too short name (has to be a minimum of 3 "
          "characters), file, "
          "file: test.txt:1",
          "ObjectFileProcessor: processing a template definitions or instantiation has failed, "
          "file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:1"}},
        {"template<> Name<>\n",
         {"ObjectFileProcessor: ObjectFile template has an invalid argument list (missing the "
          "ending '>' or the "
          "instantiation is missing its parameters), file: test.txt:1",
          "ObjectFileProcessor: processing a template definitions or instantiation has failed, "
          "file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:2"}},
        {"template<> Name<x>\n",
         {"ObjectFile: could not find template definition with name: Name",
          "ObjectFileProcessor: file has invalid templates (either bad names, or instances "
          "without definitions), file: test.txt:2"}},
        {"template<A> Tpl: o \"N\" {\n}\ntemplate<> Tpl<a, b>\n",
         {"ObjectFile: could not instantiate template (parameter count probably didn't match), "
          "name: Tpl",
          "ObjectFileProcessor: file has invalid templates (either bad names, or instances "
          "without definitions), file: test.txt:4"}},
        {"template<A> Tpl: o \"N\" {\n}\ntemplate<> Tpl<a>\ntemplate<> Tpl<b>\n",
         {"ObjectFile: template instance's result was an object whose name is already in use, "
          "template name: Tpl, result object: N",
          "ObjectFileProcessor: file has invalid templates (either bad names, or instances "
          "without definitions), file: test.txt:5"}},
        {"a = \xFF;\n",
         {"ObjectFileProcessor: the text is not valid UTF-8, file: test.txt:1",
          "ObjectFileProcessor: parsing file failed. Parsing ended, file: test.txt:1"}},
    }));

    const size_t mark = TestLog().Mark();
    const auto file = Read(text);
    CAPTURE(text);

    CHECK(ErrorsSince(mark) == errors);
    CHECK_FALSE(file);
}

TEST_CASE("Named values take their name from both sides of blanks and may end at a line end",
          "[objectfiles]") {
    const auto file = Read("My Value = 1\n"
                           "next: [2, DATAINDEX_FPS]\n"
                           "   spread = \n"
                           "\"on the next line\"; last = DATAINDEX_FRAMETIME_MIN;\n");
    REQUIRE(file);
    CHECK(Describe(*file) == R"(variable MyValue = [int 1]
variable next = [int 2, int 4]
variable spread = [string "on the next line"]
variable last = [int 8]
)");
}

TEST_CASE("Registered values can be replaced, and released with the statistic names",
          "[objectfiles]") {
    ObjectFileProcessor::RegisterValue("ANSWER", new VariableBlock(new DataBlock<int>(42)));
    ObjectFileProcessor::RegisterValue("DATAINDEX_FPS", new VariableBlock(new DataBlock<int>(40)));
    auto file = Read("a = ANSWER; b = DATAINDEX_FPS;");
    // Back to the table of the start for the later tests: the statistic names only
    ObjectFileProcessor::Release();
    ObjectFileProcessor::Initialize();
    REQUIRE(file);
    CHECK(Describe(*file) == "variable a = [int 42]\nvariable b = [int 40]\n");

    const ChildResult child = RunInChildProcess([] {
        ObjectFileProcessor::Release();
        const auto released = Read("b = DATAINDEX_FPS;");
        if (!released || Describe(*released) != "variable b = [string \"DATAINDEX_FPS\"]\n")
            std::exit(1);

        // A later engine start registers the names again
        ObjectFileProcessor::Initialize();
        const auto restored = Read("b = DATAINDEX_FPS;");
        if (!restored || Describe(*restored) != "variable b = [int 4]\n")
            std::exit(2);
    });
    CHECK(child.ExitCode == 0);
}

TEST_CASE("A text block keeps its lines without their surrounding blanks", "[objectfiles]") {
    const auto [body, lines] = GENERATE(table<std::string, std::vector<std::string>>({
        {"    a\n\n    b\n", {"a", "", "b"}},
        {"    a\n\nb\n", {"a", "b"}},
        // A comment-only line reads as an empty line
        {"\n\n    a  \t\n    // comment\n    b // trailing comment\n",
         {"a", "", "b // trailing comment"}},
        {"    a\n    // comment\nb\n", {"a", "b"}},
        {"    a\n    } // the block ends early\n    b\n", {"a"}},
        {"    x = \"1\"; y\n", {"x = \"1\"; y"}},
    }));

    const auto file = Read("o \"N\" {\n    t block {\n" + body + "    }\n}\n");
    REQUIRE(file);
    CHECK(Lines(*file->GetObjectFromIndex(0)->GetTextBlockWithName("block")) == lines);
}

TEST_CASE("A text line that leaves a quote open does not stop the reading", "[objectfiles]") {
    // The quote stays open to the end of the text; every line is still read once
    const size_t mark = TestLog().Mark();
    const auto file = Read("o \"N\" {\n    t block {\n        don't\n        stop\n\n    }\n}\n");
    REQUIRE(file);
    CHECK(Lines(*file->GetObjectFromIndex(0)->GetTextBlockWithName("block")) ==
          std::vector<std::string>{"don't", "stop", ""});
    CHECK(ErrorsSince(mark).empty());

    // Without the closing brace the reading ends with an error instead
    CHECK_FALSE(Read("o \"N\" {\n    t block {\n        \"open\n        \n  \n"));
}

TEST_CASE("Template argument lists are split at commas", "[objectfiles]") {
    const auto [arguments, expected] = GENERATE(table<std::string, std::vector<std::string>>({
        {"a , b", {"a", "b"}},
        {"a b", {"a"}},
        {"\"x y\", 'z,w', 5", {"x y", "z,w", "5"}},
        {"\"\", a", {"\"\"", "a"}},
    }));

    std::string parameters = "P0";
    for (size_t i = 1; i < expected.size(); ++i)
        parameters += ", P" + std::to_string(i);

    const auto file =
        Read("template<" + parameters + "> Tpl: o \"N\" {\n}\ntemplate<> Tpl<" + arguments + ">\n");
    REQUIRE(file);
    CHECK(file->GetTemplateInstance(0)->GetArguments() == expected);
}

TEST_CASE("A script block's source starts after its '{' line, or at its first character",
          "[objectfiles][script]") {
    ScriptHost host;
    const auto [block, name, source, startLine] =
        GENERATE(table<std::string, std::string, std::string, int>({
            {"    s mod{ ignored\n        int a;\n    @%};\n", "mod", "        int a;\n    ", 3},
            {"    s {\n\n        int a;\n@%};\n", "N's_script", "int a;\n", 4},
            {"    s mod\n    { int a; }\n@%};\n", "mod", "{ int a; }\n", 3},
            {"    s mod{\n\"@%};\" // @%};\n@%};\n", "mod", "\"@%};\" // @%};\n", 3},
        }));

    const auto file = Read("o \"N\" {\n" + block + "}\n");
    REQUIRE(file);
    const auto module = file->GetObjectFromIndex(0)->GetScript()->GetModuleSafe();
    REQUIRE(module);
    CHECK(module->GetName() == name);
    REQUIRE(module->GetScriptSegmentCount() == 1);
    CHECK(*module->GetScriptSegment(0)->SourceCode == source);
    CHECK(module->GetScriptSegment(0)->StartLine == startLine);
    CHECK(module->GetSource() == "test.txt(" + std::to_string(startLine) + ")");
}

TEST_CASE("Script blocks need the script executor", "[objectfiles][script]") {
    const size_t mark = TestLog().Mark();
    CHECK_FALSE(Read("o \"N\" {\n    s mod{\n        int a;\n    @%};\n}\n"));
    const auto errors = ErrorsSince(mark);
    REQUIRE_FALSE(errors.empty());
    CHECK(errors[0] == "ObjectFileProcessor: ObjectFile script block needs the script executor "
                       "and the id factory, which don't exist, file: test.txt:3");
}

TEST_CASE("Data-only reading refuses script blocks and templates", "[objectfiles][script]") {
    ScriptHost host;
    const auto [text, error] = GENERATE(table<std::string, std::string>({
        {"o \"N\" {\n    s mod{\n        int a;\n    @%};\n}\n",
         "ObjectFileProcessor: script blocks are not allowed in this file, file: test.txt:2"},
        {"a = 1;\ntemplate<> Tpl<a>\n",
         "ObjectFileProcessor: templates are not allowed in this file, file: test.txt:2"},
        {"template<A> Tpl: o \"A\" {\n}\n",
         "ObjectFileProcessor: templates are not allowed in this file, file: test.txt:1"},
    }));

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(Read(text, OBJECTFILE_READ_DATA_ONLY));
    const auto errors = ErrorsSince(mark);
    REQUIRE_FALSE(errors.empty());
    CHECK(errors[0] == error);
}

TEST_CASE("Data-only reading takes named values, objects, variable lists and text blocks",
          "[objectfiles]") {
    const auto data = Read("List = [\"a\", \"b\"];\no T \"N\" {\n    l v {\n        x = 1;\n    }\n"
                           "    t lines {\n        text\n    }\n}\n",
                           OBJECTFILE_READ_DATA_ONLY);
    REQUIRE(data);
    CHECK(data->GetTotalObjectCount() == 1);
}
