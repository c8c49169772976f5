/*
 * Tests the writer of object files against the reader: a model is built by hand or read from text,
 * written, and then compared with an expected text or read back and compared by description. What
 * the format can't express has to be refused with an exception that names the offending part,
 * before the output string or a file is touched. The builders here store strings unparsed, so that
 * awkward characters reach the writer as they are. Cases with script blocks need a script executor
 * that lives as long as the model, because the source is fetched from its modules at writing time.
 */
#include "ObjectFiles/ObjectFileProcessor.h"

#include "Common/Exceptions.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/ObjectFileDescription.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

using ModelBuilder = std::function<void(ObjectFile&)>;

// A model that can't be written makes the serializer throw, which fails the calling test as well;
// the check here covers a plain false.
std::string Serialized(ObjectFile& file) {
    std::string text;
    REQUIRE(ObjectFileProcessor::SerializeObjectFile(file, text));
    return text;
}

// Gives null when the text is refused, so callers check the result before using it. Errors go to
// the shared test log.
std::unique_ptr<ObjectFile> Read(const std::string& text) {
    return ObjectFileProcessor::ProcessObjectFileFromString(text, "written.txt", &TestLog());
}

// Stores the string directly as a data block, without parsing. Quotes, backslashes and line ends
// in the value are therefore content and not syntax.
std::shared_ptr<NamedVariableList> StringVariable(const std::string& name,
                                                  const std::string& value) {
    return std::make_shared<NamedVariableList>(name,
                                               VariableBlock(new DataBlock<std::string>(value)));
}

std::shared_ptr<ObjectFileObjectProper> Object(const std::string& name,
                                               const std::string& type = "",
                                               std::vector<std::string> prefixes = {}) {
    return std::make_shared<ObjectFileObjectProper>(name, type, std::move(prefixes));
}

// The block is filled first and moved in last, since the object owns it from then on.
void AddTextBlock(ObjectFileObject& object, const std::string& name,
                  const std::vector<std::string>& lines) {
    auto block = std::make_unique<ObjectFileTextBlockProper>(name);
    for (const std::string& line : lines)
        block->AddTextLine(line);
    object.AddTextBlock(std::move(block));
}

//! A script of a new module of the executor with one segment of the source
std::shared_ptr<ScriptScript> Script(ScriptExecutor& executor, const std::string& name,
                                     const std::vector<std::string>& sources) {
    // The counter lives for the whole test run, so the first module gets 1001 and no two modules
    // made here share an ID.
    static int id = 1000;
    // The result is a weak handle that has to be locked for use; it does not keep the module alive
    // by itself.
    const auto module = executor.CreateNewModule(name, "made in a test", ++id);
    // Segments get separate start lines, 1, 11, 21 and so on, as if they came from different
    // places of a source file.
    for (size_t i = 0; i < sources.size(); ++i)
        module.lock()->AddScriptSegment("made.as", 1 + 10 * static_cast<int>(i), sources[i]);
    return std::make_shared<ScriptScript>(id, module);
}

//! Writes the model, reads the text back and writes that again
void CheckRoundTrip(ObjectFile& file) {
    // Equal descriptions show that no content was lost, and an equal second text shows that the
    // writer's output is stable once read. Either check alone would miss some changes, such as a
    // difference in layout.
    const std::string text = Serialized(file);
    const auto back = Read(text);
    REQUIRE(back);
    CHECK(Describe(*back) == Describe(file));
    CHECK(Serialized(*back) == text);
}

} // namespace

TEST_CASE("The writer's layout", "[objectfiles][writer]") {
    // Each row pairs a function that fills an empty model with the exact text expected for it. An
    // empty model gives two line ends: one closes the variable section and one ends the file. An
    // object adds its own text between them, followed by a blank line.
    const auto [build, expected] = GENERATE(table<ModelBuilder, std::string>({
        {[](ObjectFile&) {}, "\n\n"},
        {[](ObjectFile& file) {
             file.AddNamedVariable(
                 std::make_shared<NamedVariableList>("A", VariableBlock(new DataBlock<int>(1))));
         },
         "A = 1;\n\n\n"},
        {[](ObjectFile& file) { file.AddObject(Object("N", "Type", {"P"})); },
         "\no Type P \"N\"{\n\n} // End Object N\n\n\n"},
        {[](ObjectFile& file) { file.AddObject(Object("N")); },
         "\no \"N\"{\n\n} // End Object N\n\n\n"},
        {[](ObjectFile& file) {
             // An instance is written even though the model has no definition of Ship: the writer
             // does not look the template up.
             file.AddTemplateInstance(std::make_shared<ObjectFileTemplateInstance>(
                 "Ship", std::vector<std::string>{"red", "5"}));
         },
         "\ntemplate<> Ship<red, 5>\n\n"},
        {[](ObjectFile& file) {
             // Inside a template the object's header is indented by four blanks and its blocks by
             // eight, but the closing line of the object stays at the left edge.
             const auto object = Object("N");
             auto list = std::make_unique<ObjectFileListProper>("values");
             list->AddVariable(
                 std::make_shared<NamedVariableList>("x", "[1, \"a\"]", nullptr, nullptr));
             object->AddVariableList(std::move(list));
             // The empty line in the middle is written as indentation only, twelve blanks and a
             // line end.
             AddTextBlock(*object, "lines", {"a", "", "b"});
             file.AddTemplate(
                 ObjectFileTemplateDefinition::CreateFromObject("Tpl", object, {"A", "B"}));
         },
         "\ntemplate<A, B> Tpl: \n"
         "    o \"N\"{\n"
         "\n"
         "        l values {\n"
         "            x = [1, \"a\"];\n"
         "        } // End values\n"
         "\n"
         "        t lines {\n"
         "            a\n"
         "            \n"
         "            b\n"
         "        } // End lines\n"
         "\n"
         "} // End Object N\n"
         "\n"
         "\n"},
    }));

    // The model is made anew for each row, so nothing carries over from the one before.
    ObjectFile file;
    build(file);
    CHECK(Serialized(file) == expected);
}

TEST_CASE("A script block is written with its module's source segments",
          "[objectfiles][writer][script]") {
    ScriptExecutor executor{EngineScriptBinders()};
    IDFactory ids;

    ObjectFile file;
    file.AddNamedVariable(StringVariable("Version", "1.0"));
    const auto named = Object("named");
    named->AddScriptScript(Script(executor, "module", {"int a() { return 1; }\n"}));
    file.AddObject(named);
    const auto unnamed = Object("unnamed");
    // The module name is the object's name followed by 's_script, which is the name the reader
    // gives to a block without one. The writer therefore leaves it out and writes "s {". The first
    // segment has no line end, so the writer has to add one before the second.
    unnamed->AddScriptScript(
        Script(executor, "unnamed's_script", {"int b() { return 2; }", "int c() { return 3; }\n"}));
    file.AddObject(unnamed);

    // Source lines and the closing @%}; are written at the left edge, unlike the other blocks:
    // added indentation would become part of the source.
    CHECK(Serialized(file) == "Version = \"1.0\";\n"
                              "\n"
                              "o \"named\"{\n"
                              "\n"
                              "    s module{\n"
                              "int a() { return 1; }\n"
                              "@%};\n"
                              "\n"
                              "} // End Object named\n"
                              "\n"
                              "o \"unnamed\"{\n"
                              "\n"
                              "    s {\n"
                              "int b() { return 2; }\n"
                              "int c() { return 3; }\n"
                              "@%};\n"
                              "\n"
                              "} // End Object unnamed\n"
                              "\n"
                              "\n");

    // The segments of a module come back as one
    const auto back = Read(Serialized(file));
    REQUIRE(back);
    // Only the first object can be compared by description. The second went in with two segments
    // and comes back with one, so its name and its joined source are checked instead.
    CHECK(Describe(*back->GetObjectFromIndex(0)) == Describe(*named));
    const auto joined = back->GetObjectFromIndex(1)->GetScript()->GetModuleSafe();
    CHECK(joined->GetName() == "unnamed's_script");
    REQUIRE(joined->GetScriptSegmentCount() == 1);
    CHECK(*joined->GetScriptSegment(0)->SourceCode ==
          "int b() { return 2; }\nint c() { return 3; }\n");

    // A read file is written back as it was read
    const auto read = Read("o \"N\" {\n    s mod{\n        int f() { return 1; }\n    @%};\n"
                           "}\no \"M\" {\n    s {\nint g() { return 2; }\n@%};\n}\n");
    REQUIRE(read);
    // Covers both forms of the block: one with a module name and indented source, and one whose
    // name is derived from the object M.
    CheckRoundTrip(*read);

    // A module that is gone has nothing to write
    const auto gone = Object("gone");
    gone->AddScriptScript(Script(executor, "gone", {"int d() { return 4; }\n"}));
    // The object still has its script, but the module behind it is deleted. The writer then leaves
    // the block out and does not refuse the object.
    gone->GetScript()->GetModuleSafe()->DeleteThisModule();
    ObjectFile withGone;
    withGone.AddObject(gone);
    CHECK(Serialized(withGone) == "\no \"gone\"{\n\n} // End Object gone\n\n\n");
}

TEST_CASE("Objects generated from templates are left out, their instances are written",
          "[objectfiles][writer][templates]") {
    // The quotes around SIZE belong to the syntax and not to the parameter, so the plain SIZE in
    // the list is replaced by 5.
    const std::string text = "template<NAME, \"SIZE\"> Tpl: o \"NAME\" {\n"
                             "    l values {\n        Size = SIZE;\n    }\n}\n"
                             "o Plain \"plain\" {\n}\n"
                             "template<> Tpl<\"two words\", 5>\n";
    const auto file = Read(text);
    REQUIRE(file);
    // One object is written out in the text and the other is generated by the instance.
    REQUIRE(file->GetTotalObjectCount() == 2);

    const std::string written = Serialized(*file);
    // Reading the instance generates this object again, so writing it too would put the same name
    // into the file twice.
    CHECK(written.find("o \"two words\"") == std::string::npos);
    // The argument with a blank needs its quotes, the number does not.
    CHECK(written.find("template<> Tpl<\"two words\", 5>\n") != std::string::npos);
    CheckRoundTrip(*file);
}

TEST_CASE("Written strings read back unchanged", "[objectfiles][writer]") {
    // The values are chosen to look like syntax: quotes, comment marks, the end of a script block,
    // line ends of several kinds, backslashes at the end. Others, such as 42, would come back as
    // another type if they lost their quotes. The one with a zero byte is built with its length of
    // 8, because a plain literal would stop at that byte. The as<std::string> makes the generator
    // hold strings and not pointers to literals.
    const std::string text =
        GENERATE(as<std::string>{}, "plain", "with \"quotes\"", "semi;colons;",
                 "[brackets], {braces}", "back\\slash", "ends with backslash\\", "\\\"", "two\\\\",
                 "line\nend", "carriage\r\nreturn", "\rcr", "unicode\xE2\x80\xA8separator",
                 "next\xC2\x85line", "tab\tand \x01 control", "// not a comment", "/* nor this",
                 "@%};", "}", "'", "don't", "DATAINDEX_FPS", "42", "true", "", "\xC3\xA9t\xC3\xA9",
                 std::string("nul\0byte", 8), "\\\n", "a \\\n b");
    CAPTURE(text);

    ObjectFile file;
    file.AddNamedVariable(StringVariable("Value", text));
    // Each text is tried in three places: as a single value, among the values of a list, and in a
    // list inside an object.
    auto list = std::make_shared<NamedVariableList>("Listed");
    list->PushValue(std::make_unique<VariableBlock>(new DataBlock<std::string>(text)));
    list->PushValue(std::make_unique<VariableBlock>(new DataBlock<int>(2)));
    // The doubled text puts the end of the value next to its beginning, so a trailing backslash is
    // followed by more content and not by the closing quote.
    list->PushValue(std::make_unique<VariableBlock>(new DataBlock<std::string>(text + text)));
    file.AddNamedVariable(list);

    const auto object = Object("object");
    auto variables = std::make_unique<ObjectFileListProper>("values");
    variables->AddVariable(StringVariable("inside", text));
    object->AddVariableList(std::move(variables));
    file.AddObject(object);

    CheckRoundTrip(file);
}

TEST_CASE("Names, lines and arguments read back unchanged", "[objectfiles][writer][templates]") {
    ObjectFile file;
    // Dots, dashes, underscores and even a semicolon are allowed in a variable name, while blanks
    // and equal signs are refused in the test below.
    file.AddNamedVariable(StringVariable("Dotted.name-with_marks;", "x"));

    // The name is written in quotes, so it may hold syntax characters; type and prefixes are
    // written bare and are limited to single words.
    const auto object =
        Object("any name: with {marks}, 'quotes' and // slashes", "Type-1", {"prefix{1}", "p2;"});
    auto list = std::make_unique<ObjectFileListProper>("list with spaces");
    // These two names are fine inside a list but refused at the top level of a file, where they
    // introduce an object or a template.
    list->AddVariable(StringVariable("o", "x"));
    list->AddVariable(StringVariable("template", "y"));
    object->AddVariableList(std::move(list));
    // Empty lines are kept as long as they are not the first. Comment marks and braces inside a
    // line are content here, and quotes pass when they are closed on the same line.
    AddTextBlock(*object, "lines",
                 {"first", "", "", "a \"quoted\" line", "x // comment", "\"open\" 'and closed'",
                  "{ braces }", "[\\]"});
    file.AddObject(object);

    const auto templated = Object("T_ITEM");
    AddTextBlock(*templated, "lines", {"ITEM"});
    // The parameters go through the choice of quotes: none for ITEM, double ones for a blank, an
    // apostrophe, a comma or an angle bracket, and single ones for a text that has double quotes
    // in it.
    file.AddTemplate(ObjectFileTemplateDefinition::CreateFromObject(
        "Template", templated, {"ITEM", "with space", "it's", "\"quoted\"", "a,b", "a>b"}));
    // Six arguments for the six parameters. The accented letter and the number need no quotes.
    file.AddTemplateInstance(std::make_shared<ObjectFileTemplateInstance>(
        "Template", std::vector<std::string>{"x y", "'", "\"", "<>", "\xC3\xA9", "5"}));

    const std::string text = Serialized(file);
    CHECK(text.find("template<ITEM, \"with space\", \"it's\", '\"quoted\"', \"a,b\", \"a>b\"> "
                    "Template: \n") != std::string::npos);
    CHECK(text.find("template<> Template<\"x y\", \"'\", '\"', \"<>\", \xC3\xA9, 5>\n") !=
          std::string::npos);

    // The generated object is not written, so the instance is only read back, not used
    const auto back = ObjectFileProcessor::ProcessObjectFileFromString(
        text.substr(0, text.rfind("template<>")), "written.txt", &TestLog());
    REQUIRE(back);
    // The instance line was cut off before reading, as reading it would generate an object that
    // the hand-built model does not have. Adding the original instance makes the two models
    // comparable again.
    REQUIRE(back->AddTemplateInstance(file.GetTemplateInstance(0)));
    CHECK(Describe(*back) == Describe(file));
}

TEST_CASE("What the format cannot hold is refused, and nothing is written",
          "[objectfiles][writer]") {
    // Each row pairs a model with the part of the message that names the culprit. A lone \xFF or
    // \xC3 is not valid UTF-8, which is refused in names and in values. A prefix without a type is
    // refused because the first word after "o" would be read as the type; a type of two words
    // would come back as a type and a prefix.
    const auto [build, message] = GENERATE(table<ModelBuilder, std::string>({
        {[](ObjectFile& file) { file.AddNamedVariable(StringVariable("o", "x")); },
         "the variable \"o\""},
        {[](ObjectFile& file) { file.AddNamedVariable(StringVariable("template", "x")); },
         "the variable \"template\""},
        {[](ObjectFile& file) { file.AddNamedVariable(StringVariable("two words", "x")); },
         "the variable \"two words\""},
        {[](ObjectFile& file) { file.AddNamedVariable(StringVariable("a=b", "x")); },
         "the variable \"a=b\""},
        {[](ObjectFile& file) { file.AddNamedVariable(StringVariable("\xFF", "x")); },
         "the variable \"\xFF\""},
        {[](ObjectFile& file) { file.AddNamedVariable(StringVariable("bad", "\xC3")); },
         "the variable \"bad\""},
        {[](ObjectFile& file) { file.AddObject(Object("with \"quote\"")); },
         "the object \"with \"quote\"\" (its name, type or prefixes)"},
        {[](ObjectFile& file) { file.AddObject(Object("line\nend")); },
         "the object \"line\nend\" (its name, type or prefixes)"},
        {[](ObjectFile& file) { file.AddObject(Object("N", "", {"prefix"})); },
         "the object \"N\" (its name, type or prefixes)"},
        {[](ObjectFile& file) { file.AddObject(Object("N", "two words")); },
         "the object \"N\" (its name, type or prefixes)"},
        {[](ObjectFile& file) { file.AddObject(Object("N /* comment")); },
         "the object \"N /* comment\" (its name, type or prefixes)"},
        {[](ObjectFile& file) {
             const auto object = Object("N");
             object->AddVariableList(std::make_unique<ObjectFileListProper>("a{b"));
             file.AddObject(object);
         },
         "the variable list \"a{b\" of the object \"N\""},
        {[](ObjectFile& file) {
             // The message goes from the inside out, from the variable to its list to its object,
             // and names the variable that fails, not the good one before it.
             const auto object = Object("N");
             auto list = std::make_unique<ObjectFileListProper>("values");
             list->AddVariable(StringVariable("good", "x"));
             list->AddVariable(StringVariable("}bad", "x"));
             object->AddVariableList(std::move(list));
             file.AddObject(object);
         },
         "the variable \"}bad\" of the variable list \"values\" of the object \"N\""},
        {[](ObjectFile& file) {
             // A lone apostrophe opens a quote that the line does not close, in contrast to the
             // closed pairs accepted above.
             const auto object = Object("N");
             AddTextBlock(*object, "lines", {"good", "don't", "more"});
             file.AddObject(object);
         },
         "the line \"don't\" of the text block \"lines\" of the object \"N\""},
        {[](ObjectFile& file) {
             // An empty line is refused only in first place; the test above has empty lines
             // further down.
             const auto object = Object("N");
             AddTextBlock(*object, "lines", {"", "after an empty first line"});
             file.AddObject(object);
         },
         "the line \"\" of the text block \"lines\" of the object \"N\""},
        {[](ObjectFile& file) {
             // The writer indents the lines itself, so a blank of the line's own could not be told
             // from that indentation.
             const auto object = Object("N");
             AddTextBlock(*object, "lines", {" leading blank"});
             file.AddObject(object);
         },
         "the line \" leading blank\" of the text block \"lines\" of the object \"N\""},
        {[](ObjectFile& file) {
             // A brace at the start of a line would end the block early; braces further inside a
             // line are accepted.
             const auto object = Object("N");
             AddTextBlock(*object, "lines", {"a", "} closes"});
             file.AddObject(object);
         },
         "the line \"} closes\" of the text block \"lines\" of the object \"N\""},
        {[](ObjectFile& file) {
             // The comment closes only on the next line. The error names the line that opens it.
             const auto object = Object("N");
             AddTextBlock(*object, "lines", {"a", "b /* open", "c */"});
             file.AddObject(object);
         },
         "the line \"b /* open\" of the text block \"lines\" of the object \"N\""},
        {[](ObjectFile& file) {
             // The two-letter name is refused, while the three-letter Tpl is accepted in the other
             // cases.
             file.AddTemplate(
                 ObjectFileTemplateDefinition::CreateFromObject("ab", Object("N"), {"A"}));
         },
         "the template definition \"ab\" (its name)"},
        {[](ObjectFile& file) {
             // The model takes a template without parameters, but the format has no form for it:
             // an empty pair of angle brackets marks an instance.
             file.AddTemplate(
                 ObjectFileTemplateDefinition::CreateFromObject("Tpl", Object("N"), {}));
         },
         "the template definition \"Tpl\""},
        {[](ObjectFile& file) {
             // With both kinds of quotes in the parameter, neither kind is left to enclose it.
             file.AddTemplate(
                 ObjectFileTemplateDefinition::CreateFromObject("Tpl", Object("N"), {"'\""}));
         },
         "the parameter \"'\"\" of the template definition \"Tpl\""},
        {[](ObjectFile& file) {
             file.AddTemplateInstance(
                 std::make_shared<ObjectFileTemplateInstance>("Tpl", std::vector<std::string>{}));
         },
         "the template instance of \"Tpl\""},
        {[](ObjectFile& file) {
             // An empty argument works when an object is made from an instance in memory, but it
             // can't be written.
             file.AddTemplateInstance(std::make_shared<ObjectFileTemplateInstance>(
                 "Tpl", std::vector<std::string>{"a", ""}));
         },
         "the argument \"\" of the template instance of \"Tpl\""},
    }));

    ObjectFile file;
    build(file);

    // The earlier content shows whether a refused model has touched the output: it must neither be
    // cleared nor filled in part.
    std::string output = "kept";
    CHECK_THROWS_MATCHES(ObjectFileProcessor::SerializeObjectFile(file, output), InvalidArgument,
                         Catch::Message("ObjectFile: " + message +
                                        " can't be written so that it reads back unchanged"));
    CHECK(output == "kept");

    TempFolder folder("ObjectFileRefused");
    const size_t mark = TestLog().Mark();
    // Unlike the serializer, this call does not let the exception out: it returns false, logs its
    // own error and the exception's text, and creates no file.
    CHECK_FALSE(ObjectFileProcessor::WriteObjectFile(file, folder.File("refused.txt"), &TestLog()));
    CHECK(TestLog().HasLineContaining(
        "[ERROR] WriteObjectFile: failed to serialize data into a std::string", mark));
    CHECK(TestLog().HasLineContaining("[EXCEPTION] ObjectFile: " + message, mark));
    CHECK_FALSE(FileSystem::FileExists(folder.File("refused.txt")));
}

TEST_CASE("Script sources that would not read back are refused", "[objectfiles][writer][script]") {
    ScriptExecutor executor{EngineScriptBinders()};
    // The sources are refused for different reasons: one holds the mark that ends a script block,
    // one is empty, one ends in a comment without a line end and one leaves a string open. The
    // last row has a usable source, but a module name of two words.
    const auto [name, source] = GENERATE(table<std::string, std::string>({
        {"module", "int a; @%}; int b;\n"},
        {"module", ""},
        {"module", "int a; // ends in a comment"},
        {"module", "string s = \"open;\n"},
        {"N's_script", "    starts with blanks\n"},
        {"two words", "int a;\n"},
    }));

    // The name matters: N's_script in the table is the derived name for this object, so that row
    // tests a block written without a name.
    const auto object = Object("N");
    object->AddScriptScript(Script(executor, name, {source}));
    ObjectFile file;
    file.AddObject(object);

    std::string output;
    // The message names only the object, so it is the same whether the source or the module name
    // is at fault.
    CHECK_THROWS_MATCHES(ObjectFileProcessor::SerializeObjectFile(file, output), InvalidArgument,
                         Catch::Message("ObjectFile: the script of the object \"N\" can't be "
                                        "written so that it reads back unchanged"));
}

TEST_CASE("WriteObjectFile writes the file, and reports one it cannot write",
          "[objectfiles][writer]") {
    TempFolder folder("ObjectFileWrite");
    NamedVars variables;
    variables.AddVar(StringVariable("MasterServers", "localhost:1234"));
    // The variables move from the collection into the file, so the collection has to be a
    // changeable object.
    ObjectFile file(variables);

    const size_t mark = TestLog().Mark();
    REQUIRE(ObjectFileProcessor::WriteObjectFile(file, folder.File("list.txt"), &TestLog()));
    // The file holds exactly the serialized text: the variable line, the end of its section and
    // the end of the file.
    CHECK(ReadWholeFile(folder.File("list.txt")) == "MasterServers = \"localhost:1234\";\n\n\n");
    const auto back = ObjectFileProcessor::ProcessObjectFile(folder.File("list.txt"), &TestLog(),
                                                             OBJECTFILE_READ_DATA_ONLY);
    REQUIRE(back);
    CHECK(Describe(*back) == Describe(file));
    // Covers the writing and the reading above: success must leave no line in the log.
    CHECK(TestLog().LinesSince(mark).empty());

    // The folder "missing" does not exist, and the writer does not create it.
    const std::string missing = folder.File("missing/list.txt");
    CHECK_FALSE(ObjectFileProcessor::WriteObjectFile(file, missing, &TestLog()));
    // The whole log since the mark is compared, so exactly one error is allowed, and no exception
    // line as there is for a refused model.
    CHECK(
        TestLog().LinesSince(mark) ==
        std::vector<std::string>{"[ERROR] WriteObjectFile: failed to write the file: " + missing});
}
