#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Logger.h"
#include "Handlers/IDFactory.h"
#include "ObjectFiles/ObjectFileProcessor.h"

#include "BenchmarkTiming.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <malloc.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvanesh;
using Korvanesh::Benchmarks::Timed;

namespace {

constexpr int ValueCount = 10000;
constexpr int ObjectCount = 200;

//! The same named values as a data dump and as a JSON object
struct NamedValueTexts {
    std::string Dump;
    std::string Json;
};

NamedValueTexts MakeNamedValues() {
    NamedValueTexts texts;
    texts.Json = "{\n";
    for (int i = 0; i < ValueCount; ++i) {
        const std::string number = std::to_string(i);
        std::string dump;
        std::string json;
        switch (i % 4) {
        case 0:
            dump = number;
            json = number;
            break;
        case 1:
            dump = json = number + ".25";
            break;
        case 2:
            dump = json = "\"text value " + number + "\"";
            break;
        default:
            dump = "[" + number + ", 2.5, \"three\"]";
            json = dump;
            break;
        }
        texts.Dump += "Value" + number + " = " + dump + ";\n";
        texts.Json += "\"Value" + number + "\": " + json + (i + 1 < ValueCount ? ",\n" : "\n");
    }
    texts.Json += "}\n";
    return texts;
}

//! The same objects, each with a variable list and a text block, as an object file and as JSON
//! in its compact form, without a space or line break between tokens
struct ObjectTexts {
    std::string ObjectFile;
    std::string Json;
};

ObjectTexts MakeObjects() {
    ObjectTexts texts;
    texts.Json = "[";
    for (int i = 0; i < ObjectCount; ++i) {
        const std::string number = std::to_string(i);
        texts.ObjectFile += "o Ship \"ship_" + number +
                            "\" {\n"
                            "    l stats {\n"
                            "        Speed = " +
                            number +
                            ";\n"
                            "        Mass = " +
                            number +
                            ".5;\n"
                            "        Label = \"Ship number " +
                            number +
                            "\";\n"
                            "        Sizes = [1, 2.5, \"three\"];\n"
                            "    }\n"
                            "    t notes {\n"
                            "        first line of ship " +
                            number +
                            "\n"
                            "        second line\n"
                            "    }\n"
                            "}\n\n";
        texts.Json.append(R"({"type":"Ship","name":"ship_)")
            .append(number)
            .append(R"(","lists":{"stats":{"Speed":)")
            .append(number)
            .append(R"(,"Mass":)")
            .append(number)
            .append(R"(.5,"Label":"Ship number )")
            .append(number)
            .append(R"(","Sizes":[1,2.5,"three"]}},"texts":{"notes":["first line of ship )")
            .append(number)
            .append(R"(","second line"]}})");
        if (i + 1 < ObjectCount)
            texts.Json += ',';
    }
    texts.Json += "]";
    return texts;
}

//! Gives the heap's free memory back to the system. What a writer pays for the memory it takes
//! depends on the free memory that the work before it left in the heap (other benchmarks of the
//! process among it); after this each writer takes its memory from the system, as in a process
//! where nothing ran before.
void ReturnFreeMemory() {
    malloc_trim(0);
}

Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return Json::Value();
    return root;
}

//! The data-dump reader and writer next to jsoncpp's on the same 10,000 values; a ratio above 1
//! means the engine is faster. Both writers start from a heap that gave its free memory back
//! (ReturnFreeMemory), so that the write figures do not depend on what ran before them.
void DataDumpVersusJson(benchmark::State& state) {
    const NamedValueTexts texts = MakeNamedValues();
    double dumpRead = 0;
    double jsonRead = 0;
    double dumpWrite = 0;
    double jsonWrite = 0;
    bool complete = true;

    for (auto _ : state) {
        std::vector<std::shared_ptr<NamedVariableList>> values;
        Timed(dumpRead, [&] {
            return NamedVariableList::ProcessDataDump(texts.Dump, values, &Logger::Log(), nullptr);
        });
        Json::Value root;
        Timed(jsonRead, [&] {
            root = ParseJson(texts.Json);
            return 0;
        });
        complete = complete && values.size() == ValueCount && root.size() == ValueCount;

        ReturnFreeMemory();
        const std::string written = Timed(dumpWrite, [&] {
            std::string text;
            for (const auto& value : values)
                text += value->ToText(0, false) + "\n";
            return text;
        });
        ReturnFreeMemory();
        const std::string jsonWritten = Timed(jsonWrite, [&] {
            Json::StreamWriterBuilder builder;
            return Json::writeString(builder, root);
        });
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(jsonWritten);
    }

    if (!complete)
        state.SkipWithError("a reader lost values");
    const double values = static_cast<double>(state.iterations()) * ValueCount;
    state.counters["dump_read_MB/s"] = static_cast<double>(texts.Dump.size()) *
                                       static_cast<double>(state.iterations()) / dumpRead / 1e6;
    state.counters["json_read_MB/s"] = static_cast<double>(texts.Json.size()) *
                                       static_cast<double>(state.iterations()) / jsonRead / 1e6;
    state.counters["read_ratio"] = jsonRead / dumpRead;
    state.counters["dump_write_values/s"] = values / dumpWrite;
    state.counters["json_write_values/s"] = values / jsonWrite;
    state.counters["write_ratio"] = jsonWrite / dumpWrite;
}

//! The object-file reader next to jsoncpp on equivalent JSON, 200 objects with a variable list
//! and a text block each; a ratio above 1 means the engine is faster
void ObjectFileVersusJson(benchmark::State& state) {
    IDFactory ids;
    const ObjectTexts texts = MakeObjects();
    double objectRead = 0;
    double jsonRead = 0;
    bool complete = true;

    bool objectFileFirst = true;
    for (auto _ : state) {
        std::unique_ptr<ObjectFile> file;
        Json::Value root;
        const auto readObjectFile = [&] {
            file = Timed(objectRead, [&] {
                return ObjectFileProcessor::ProcessObjectFileFromString(
                    texts.ObjectFile, "bench.txt", &Logger::Log());
            });
        };
        const auto readJson = [&] {
            root = Timed(jsonRead, [&] { return ParseJson(texts.Json); });
        };

        // The reader that runs first pays for the allocator tidying up what the previous
        // iteration freed, so the two take turns
        if (objectFileFirst) {
            readObjectFile();
            readJson();
        } else {
            readJson();
            readObjectFile();
        }
        objectFileFirst = !objectFileFirst;

        complete = complete && file && file->GetTotalObjectCount() == ObjectCount &&
                   root.size() == ObjectCount;
    }

    if (!complete)
        state.SkipWithError("a reader lost objects");
    const double objects = static_cast<double>(state.iterations()) * ObjectCount;
    state.counters["objectfile_objects/s"] = objects / objectRead;
    state.counters["json_objects/s"] = objects / jsonRead;
    state.counters["ratio"] = jsonRead / objectRead;
}

} // namespace

BENCHMARK(DataDumpVersusJson)->Unit(benchmark::kMillisecond);
BENCHMARK(ObjectFileVersusJson)->Unit(benchmark::kMillisecond);
