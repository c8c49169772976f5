// The data-dump reader of named values (settings and key files). What is read is written with
// Serialize, which refuses names it can't write; the written text must read back, and writing
// that again gives the same text.
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"

#include "FuzzSupport.h"

#include <optional>

using namespace Korvanesh;

namespace {

//! The values of the document as text, or nothing when the document holds no statement or a
//! name that can't be written
std::optional<std::string> ReadAndWrite(const std::string& text) {
    Fuzz::QuietReporter reporter;
    std::optional<NamedVars> vars;
    try {
        vars.emplace(text, &reporter);
    } catch (const InvalidArgument&) {
        return std::nullopt;
    }

    bool writable = true;
    for (size_t i = 0; vars->IsIndexValid(i); ++i) {
        const NamedVariableList& list = *vars->GetValueDirectRaw(i);
        writable = writable && NamedVariableList::IsWritableName(list.GetName());
        for (size_t value = 0; value < list.GetVariableCount(); ++value)
            list.GetValueDirect(value)->ConvertToValue<std::string>();
    }

    try {
        std::string written = vars->Serialize();
        Fuzz::Expect(writable, "only writable names are written");
        return written;
    } catch (const InvalidArgument&) {
        Fuzz::Expect(!writable, "a writable name is written");
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto written = ReadAndWrite(Fuzz::AsText(data, size));
    if (!written || written->empty())
        return 0;

    const auto again = ReadAndWrite(*written);
    Fuzz::Expect(again.has_value(), "the written text reads back");
    Fuzz::Expect(*again == *written, "the written text reads back the same");
    return 0;
}
