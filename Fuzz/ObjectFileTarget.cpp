// The object-file reader. A model that is read is written; unless the writer refuses it, the
// written text must read back, and writing that again gives the same text. The first byte picks
// whether script blocks are read.
#include "Common/Exceptions.h"
#include "Handlers/IDFactory.h"
#include "ObjectFiles/ObjectFile.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "FuzzSupport.h"

#include <memory>
#include <optional>

using namespace Korvanesh;

namespace {

std::optional<std::string> Write(ObjectFile& file) {
    std::string text;
    try {
        ObjectFileProcessor::SerializeObjectFile(file, text);
    } catch (const InvalidArgument&) {
        return std::nullopt;
    } catch (const InvalidType&) {
        return std::nullopt;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Script blocks become modules of the script engine, and module names use ids
    static ScriptExecutor executor{EngineScriptBinders()};
    static IDFactory ids;

    if (size == 0)
        return 0;
    const OBJECTFILE_READ_MODE mode = data[0] % 2 ? OBJECTFILE_READ_DATA_ONLY : OBJECTFILE_READ_ALL;
    const std::string text = Fuzz::AsText(data + 1, size - 1);

    const int firstID = ids.ProduceID();
    {
        Fuzz::QuietReporter reporter;
        const auto file =
            ObjectFileProcessor::ProcessObjectFileFromString(text, "fuzz.txt", &reporter, mode);
        Fuzz::Expect(file || reporter.Errors > 0, "a refused file has a reported error");

        if (const auto written = file ? Write(*file) : std::nullopt) {
            const auto back = ObjectFileProcessor::ProcessObjectFileFromString(
                *written, "written.txt", &reporter, mode);
            Fuzz::Expect(back != nullptr, "the written text reads back");
            Fuzz::Expect(Write(*back) == written, "the written text reads back the same");
        }
    }

    // The script modules of this input are not needed any more
    const int lastID = ids.ProduceID();
    for (int id = firstID + 1; id < lastID; ++id)
        executor.DeleteModuleIfNoExternalReferences(id);
    return 0;
}
