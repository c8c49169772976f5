// Mutated object files: every input must end in a model or in reported errors, never in a
// crash, a hang, a leak or an exception; every model must be written so that it reads back the
// same, or be refused with InvalidArgument or InvalidType
#include "ObjectFiles/ObjectFileProcessor.h"

#include "Common/Exceptions.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/Mutator.h"
#include "Support/ObjectFileDescription.h"

#include <catch2/catch.hpp>

#include <random>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr int MUTATION_COUNT = 3000;
constexpr size_t LONGEST_INPUT = 4096;

//! Files of named values, objects, variable lists and text blocks only
const std::vector<std::string> DataDocuments = {
    "/* block */ MasterServers = [\"localhost:1\", \"a\\\"b:2\", \"x\\\r\\\ny\"];\n"
    "Count: [1, 2.5, DATAINDEX_FPS, \"a;b\"]; // comment\n",
    "Version = \"1.0\";\n"
    "o GameModule Prefix \"module\" {\n"
    "    l properties {\n        ExtraAccess = \"FullFileSystem\";\n        n: [];\n    }\n"
    "    t sourcefiles {\n        main.as\n\n        \"quoted\" line // comment\n    }\n"
    "}\n",
};

//! Files with script blocks and templates
const std::vector<std::string> CodeDocuments = {
    "o \"module\" {\n"
    "    s main{\nint Run() { return \"@%};\".length(); } // end\n@%};\n"
    "    t lines {\n        'quoted'\n        stop\n    }\n"
    "}\n",
    "o \"open quote\" {\n    t lines {\n        don't\n        stop\n\n    }\n}\n",
    "template<NAME, SIZE> Ship:\n"
    "    o Ship Spawnable \"NAME\"{\n"
    "        l stats {\n            Size = SIZE;\n        }\n"
    "        t notes {\n            a NAME\n        }\n"
    "        s NAME_script{\nint f() { return SIZE; }\n@%};\n"
    "    }\n"
    "template<> Ship<red, 5>\ntemplate<> Ship<\"blue one\", 'x'>\n",
};

struct Outcomes {
    int Read = 0;
    int Refused = 0;
    int WrittenBack = 0;
    int NotWritable = 0;
};

//! Reads the input; a model must then be written so that it reads back the same, or be refused
void Check(Outcomes& outcomes, const std::string& input, OBJECTFILE_READ_MODE mode) {
    CountingReporter reporter;
    std::unique_ptr<ObjectFile> file;
    try {
        file =
            ObjectFileProcessor::ProcessObjectFileFromString(input, "mutated.txt", &reporter, mode);
    } catch (const std::exception& exception) {
        FAIL_CHECK("reading threw " << exception.what() << " for \"" << Escaped(input) << "\"");
        return;
    }

    if (!file) {
        ++outcomes.Refused;
        CHECK(reporter.Errors > 0);
        return;
    }
    ++outcomes.Read;

    std::string text;
    try {
        ObjectFileProcessor::SerializeObjectFile(*file, text);
    } catch (const InvalidArgument&) {
        ++outcomes.NotWritable;
        return;
    } catch (const InvalidType&) {
        ++outcomes.NotWritable;
        return;
    } catch (const std::exception& exception) {
        FAIL_CHECK("writing threw " << exception.what() << " for \"" << Escaped(input) << "\"");
        return;
    }

    const auto back =
        ObjectFileProcessor::ProcessObjectFileFromString(text, "written.txt", &reporter, mode);
    if (!back) {
        FAIL_CHECK("the written text of \"" << Escaped(input) << "\" does not read back: \""
                                            << Escaped(text) << "\"");
        return;
    }
    CHECK(Describe(*back) == Describe(*file));
    ++outcomes.WrittenBack;
}

} // namespace

TEST_CASE("The object-file reader and writer take mutated files", "[objectfiles][robustness]") {
    ScriptExecutor executor{EngineScriptBinders()};
    IDFactory ids;
    std::mt19937 random(9091);
    const std::string syntax = "{}<>\"'\\/*;:=,@%[] \t\n\rolts\x80\xFF";

    Outcomes outcomes;
    for (int i = 0; i < MUTATION_COUNT; ++i) {
        const bool code = i % 2 == 0;
        const auto& documents = code ? CodeDocuments : DataDocuments;
        const std::string input =
            Mutate(documents[random() % documents.size()], random, syntax, LONGEST_INPUT);
        const int firstID = ids.ProduceID();

        Check(outcomes, input, code ? OBJECTFILE_READ_ALL : OBJECTFILE_READ_DATA_ONLY);

        // The script modules of the input are not needed any more
        const int lastID = ids.ProduceID();
        for (int id = firstID + 1; id < lastID; ++id)
            executor.DeleteModuleIfNoExternalReferences(id);
    }

    CHECK(outcomes.Read > MUTATION_COUNT / 10);
    CHECK(outcomes.Refused > MUTATION_COUNT / 10);
    CHECK(outcomes.WrittenBack > MUTATION_COUNT / 20);
    INFO("read " << outcomes.Read << ", refused " << outcomes.Refused << ", written back "
                 << outcomes.WrittenBack << ", not writable " << outcomes.NotWritable);
    CHECK(outcomes.NotWritable < outcomes.WrittenBack);
}
