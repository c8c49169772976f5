// The data-dump reader of named values (settings and key files). What is read is written with
// Serialize; the written text must read back, and writing that again gives the same text.
#include "Common/DataStoring/NamedVars.h"
#include "Exceptions.h"

#include "FuzzSupport.h"

#include <optional>

using namespace Korvanesh;

namespace {

struct Written {
    std::string Text;
    //! Documents with a name that the writer cannot write are read and written, not compared
    bool UnwritableName = false;
};

//! The values of the document as text, or nothing when the document holds no statement
std::optional<Written> ReadAndWrite(const std::string& text) {
    Fuzz::QuietReporter reporter;
    try {
        const NamedVars vars(text, &reporter);
        Written written;
        for (size_t i = 0; vars.IsIndexValid(i); ++i) {
            const NamedVariableList& list = *vars.GetValueDirectRaw(i);
            if (!Fuzz::IsWritableName(list.GetName()))
                written.UnwritableName = true;
            for (size_t value = 0; value < list.GetVariableCount(); ++value)
                list.GetValueDirect(value)->ConvertToValue<std::string>();
        }
        written.Text = vars.Serialize();
        return written;
    } catch (const InvalidArgument&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto written = ReadAndWrite(Fuzz::AsText(data, size));
    if (!written || written->Text.empty())
        return 0;

    const auto again = ReadAndWrite(written->Text);
    Fuzz::Expect(again.has_value(), "the written text reads back");
    if (!written->UnwritableName)
        Fuzz::Expect(again->Text == written->Text, "the written text reads back the same");
    return 0;
}
