/*
 * Tests the in-memory model of object files: lookups by index and name, the uniqueness of names,
 * and the making of objects from templates. Small helpers build variables, objects, lists and text
 * blocks by hand, so only the last case goes through the reader, where it also checks source
 * positions. In the template cases a definition receives an instance with its arguments, and the
 * object it makes is compared with the expected result. Cases that expect warnings first set a
 * mark in the shared test log and then look only at the lines after it.
 */
#include "ObjectFiles/ObjectFile.h"

#include "Common/Exceptions.h"
#include "Handlers/IDFactory.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/ObjectFileDescription.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// The value is text that gets parsed, so 1 becomes an int and a string needs its own quotes inside
// the literal.
std::shared_ptr<NamedVariableList> Variable(const std::string& name, const std::string& value) {
    return std::make_shared<NamedVariableList>(name, value, nullptr, nullptr);
}

std::shared_ptr<ObjectFileObjectProper> Object(const std::string& name,
                                               const std::string& type = "",
                                               std::vector<std::string> prefixes = {}) {
    return std::make_shared<ObjectFileObjectProper>(name, type, std::move(prefixes));
}

// Lists and text blocks come as unique pointers because the object takes them over; one held in a
// variable has to be moved in.
std::unique_ptr<ObjectFileListProper> List(const std::string& name) {
    return std::make_unique<ObjectFileListProper>(name);
}

std::unique_ptr<ObjectFileTextBlockProper> Block(const std::string& name,
                                                 const std::vector<std::string>& lines = {}) {
    auto block = std::make_unique<ObjectFileTextBlockProper>(name);
    for (const std::string& line : lines)
        block->AddTextLine(line);
    return block;
}

} // namespace

// The file holds one object, and the object one list, one prefix and one text block of one line,
// so index 1 is the first one past the end for each of them.
TEST_CASE("Index accessors throw past the end, shared accessors give nothing", "[objectfiles]") {
    ObjectFile file;
    const auto object = Object("N", "T", {"p"});
    object->AddVariableList(List("l"));
    object->AddTextBlock(Block("t", {"line"}));
    REQUIRE(file.AddObject(object));

    const auto outOfRange = Catch::Message("index is out of range");
    CHECK_THROWS_MATCHES(file.GetObjectFromIndex(1), InvalidArgument, outOfRange);
    CHECK_THROWS_MATCHES(object->GetList(1), InvalidArgument, outOfRange);
    CHECK_THROWS_MATCHES(object->GetTextBlock(1), InvalidArgument, outOfRange);
    CHECK_THROWS_MATCHES(object->GetPrefix(1), InvalidArgument, outOfRange);
    CHECK_THROWS_MATCHES(object->GetTextBlock(0)->GetLine(1), InvalidArgument, outOfRange);

    CHECK(file.GetObject(0) == object);
    CHECK_FALSE(file.GetObject(1));
    // No template was added, so here even index 0 is past the end.
    CHECK_FALSE(file.GetTemplateDefinition(0));
    CHECK_FALSE(file.GetTemplateInstance(0));
    CHECK(*object->GetPrefixPtr(0) == "p");
    CHECK(object->GetPrefixPtr(1) == nullptr);
    CHECK(object->GetListWithName("l") == object->GetList(0));
    // Lookup by name is case-sensitive and gives null when nothing matches.
    CHECK(object->GetListWithName("L") == nullptr);
    CHECK(object->GetTextBlockWithName("t") == object->GetTextBlock(0));
}

TEST_CASE("Names stay unique where the model needs them to", "[objectfiles]") {
    ObjectFile file;
    CHECK(file.AddNamedVariable(Variable("a", "1")));
    CHECK_FALSE(file.AddNamedVariable(Variable("a", "2")));
    CHECK_FALSE(file.AddNamedVariable(new NamedVariableList("a", "3", nullptr, nullptr)));
    // The spelled-out type picks the shared-pointer overload; a bare nullptr would go to the
    // raw-pointer one.
    CHECK_FALSE(file.AddNamedVariable(std::shared_ptr<NamedVariableList>()));
    // The refused additions must leave the first value in place.
    CHECK(file.GetVariables()->GetValue("a")->ConvertToInt() == 1);

    CHECK(file.AddObject(Object("N")));
    // The name alone decides: another type does not make the object distinct.
    CHECK_FALSE(file.AddObject(Object("N", "other type")));
    CHECK_FALSE(file.AddObject(new ObjectFileObjectProper("N", "", {})));
    CHECK_FALSE(file.AddObject(std::shared_ptr<ObjectFileObject>()));
    CHECK(file.IsObjectNameInUse("N"));
    CHECK_FALSE(file.IsObjectNameInUse("n"));

    const auto definition =
        ObjectFileTemplateDefinition::CreateFromObject("Tpl", Object("A"), {"A"});
    CHECK(file.AddTemplate(definition));
    // Another object and other parameters do not help either, since definitions are told apart by
    // their name.
    CHECK_FALSE(file.AddTemplate(
        ObjectFileTemplateDefinition::CreateFromObject("Tpl", Object("B"), {"B"})));
    CHECK(file.FindTemplateDefinition("Tpl") == definition);
    CHECK_FALSE(file.AddTemplateInstance(nullptr));
    CHECK(file.GetTemplateInstanceCount() == 0);

    // Lists and text blocks have their own names
    const auto object = Object("M");
    CHECK(object->AddVariableList(List("x")));
    CHECK_FALSE(object->AddVariableList(List("x")));
    CHECK(object->AddTextBlock(Block("x")));
    CHECK_FALSE(object->AddTextBlock(Block("x")));
    CHECK(object->GetListCount() == 1);
    CHECK(object->GetTextBlockCount() == 1);

    ObjectFileListProper list("l");
    CHECK(list.AddVariable(Variable("v", "1")));
    CHECK_FALSE(list.AddVariable(Variable("v", "2")));
    CHECK_FALSE(list.AddVariable(nullptr));
    CHECK(list.GetVariables().GetVariableCount() == 1);
}

TEST_CASE("A model made over a collection takes its variables", "[objectfiles]") {
    // The constructor empties the collection it is given, so the caller is left with no variables
    // in it.
    NamedVars variables("a = 1; b = \"x\";", nullptr);
    ObjectFile file(variables);
    CHECK(variables.GetVariableCount() == 0);
    CHECK(Describe(file) == "variable a = [int 1]\nvariable b = [string \"x\"]\n");
}

TEST_CASE("Template parameters are replaced in order, each on the previous result",
          "[objectfiles][templates]") {
    // Replacing runs parameter by parameter over the whole text. In the first row A becomes B, and
    // the pass for B then turns that into z; in the second, A-B-AB becomes 1-B-1B and then 1-2-12.
    // An argument can therefore be changed by a later parameter, and the order of the parameters
    // matters.
    const ObjectFileTemplateDefinition definition("Tpl", {"A", "B"}, Object("N"));
    const auto [text, arguments, result] =
        GENERATE(table<std::string, std::vector<std::string>, std::string>({
            {"A", {"B", "z"}, "z"},
            {"A-B-AB", {"1", "2"}, "1-2-12"},
            {"no parameters here", {"1", "2"}, "no parameters here"},
            {"AA", {"", "x"}, ""},
        }));
    CHECK(definition.ReplaceStringTemplateArguments(text, arguments) == result);
}

TEST_CASE("An instance copies the template's object with its arguments put in",
          "[objectfiles][templates]") {
    // NAME stands in the name, the type and the prefix, as all three take part in the replacing.
    const auto object = Object("ship_NAME", "T_NAME", {"P_NAME"});
    auto list = List("L_NAME");
    list->AddVariable(Variable("NAME_text", "\"a NAME\""));
    // After the replacing, the content of a string is parsed again as a value: "NAME" turns into
    // 42 and so into an int, while "a 42" above stays a string. The string element of the list
    // below changes its type in the same way.
    list->AddVariable(Variable("number", "\"NAME\""));
    list->AddVariable(Variable("count", "[3, 0.5, \"NAME\"]"));
    list->AddVariable(Variable("emptied", "\"EMPTY\""));
    // A name that the replacing makes equal to an earlier one is dropped
    list->AddVariable(Variable("42_text", "1"));
    object->AddVariableList(std::move(list));
    object->AddTextBlock(Block("lines", {"NAME and NAME", "plain"}));

    // EMPTY gets an empty argument, which leaves the variable "emptied" without text to parse.
    // That causes the two log lines checked below and the empty string as its value.
    const ObjectFileTemplateDefinition definition("Tpl", {"NAME", "EMPTY"}, object);
    const ObjectFileTemplateInstance instance("Tpl", {"42", ""});

    const size_t mark = TestLog().Mark();
    const auto made = definition.CreateInstanceFromThis(instance, &TestLog());
    REQUIRE(made);
    // Four of the five variables remain: 42_text has the value that came from NAME_text, not the
    // later 1.
    CHECK(Describe(*made) == R"(object "ship_42" type "T_42" templated
  prefix "P_42"
  list "L_42"
    42_text = [string "a 42"]
    number = [int 42]
    count = [int 3, float 0.5, int 42]
    emptied = [string ""]
  text "lines"
    |42 and 42|
    |plain|
)");
    CHECK(TestLog().HasLineContaining("[WARNING] ObjectFileTemplates: a templated list has an "
                                      "invalid value to parse, using empty string instead:",
                                      mark));
    CHECK(TestLog().HasLineContaining("[EXCEPTION] no data passed", mark));

    // One argument for two parameters gives null, not a partly filled object.
    CHECK_FALSE(
        definition.CreateInstanceFromThis(ObjectFileTemplateInstance("Tpl", {"1"}), &TestLog()));
}

TEST_CASE("A second script replaces the first with a warning", "[objectfiles][script]") {
    ScriptExecutor executor{EngineScriptBinders()};
    const auto first = std::make_shared<ScriptScript>(1, executor.CreateNewModule("a", "x", 1));
    const auto second = std::make_shared<ScriptScript>(2, executor.CreateNewModule("b", "x", 2));

    const auto object = Object("N");
    const size_t mark = TestLog().Mark();
    object->AddScriptScript(first);
    // The first script has to be added silently, so that the warning below can only come from the
    // second.
    CHECK(TestLog().LinesSince(mark).empty());
    object->AddScriptScript(second);
    CHECK(TestLog().HasLineContaining(
        "[WARNING] ObjectFileObject: already has a script, overwrote old one, name: N", mark));
    CHECK(object->GetScript() == second);
}

TEST_CASE("An instance's script is a new module with the arguments put in its source",
          "[objectfiles][templates][script]") {
    ScriptExecutor executor{EngineScriptBinders()};
    IDFactory ids;
    const auto file = ObjectFileProcessor::ProcessObjectFileFromString(
        "template<NAME> Tpl: o \"NAME\" {\n    s NAME_mod{\nint NAME() { return 1; }\n@%};\n}\n"
        "template<> Tpl<first>\ntemplate<> Tpl<second>\n",
        "templates.txt", &TestLog());
    REQUIRE(file);
    // The two instances make two objects; the template's own object is not counted.
    REQUIRE(file->GetTotalObjectCount() == 2);

    const auto templated = file->GetTemplateDefinition(0)->GetObject().GetScript()->GetModuleSafe();
    for (const std::string name : {"first", "second"}) {
        // The generated objects stand in the order of their template<> lines.
        const auto module =
            file->GetObjectFromIndex(name == "first" ? 0 : 1)->GetScript()->GetModuleSafe();
        REQUIRE(module);
        CHECK(module != templated);
        CHECK(module->GetName() == name + "_mod");
        CHECK(module->GetSource() == templated->GetSource());
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_READYTOBUILD);
        REQUIRE(module->GetScriptSegmentCount() == 1);
        // Arguments are put into code just as into names: int NAME() becomes int first() for the
        // first instance.
        CHECK(*module->GetScriptSegment(0)->SourceCode == "int " + name + "() { return 1; }\n");
        CHECK(module->GetScriptSegment(0)->SourceFile == "templates.txt");
        CHECK(module->GetScriptSegment(0)->StartLine == 3);
    }
}
