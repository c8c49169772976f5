// The engine's command line. The input is the arguments, separated by zero bytes; the parse
// must end with the flags set or with the reason logged, whatever a user types.
#include "Engine.h"
#include "Logger.h"

#include "FuzzSupport.h"

#include <vector>

using namespace Korvanesh;

namespace {

constexpr size_t MAX_ARGUMENTS = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parse logs its errors and the usage text; nobody reads them here
    static Logger log("/dev/null");

    std::vector<std::string> arguments{"Fuzz"};
    const std::string input = Fuzz::AsText(data, size);
    for (size_t start = 0; start <= input.size() && arguments.size() <= MAX_ARGUMENTS;) {
        size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());

    Engine engine(nullptr);
    // Refused arguments are as good an outcome as accepted ones; only hangs and faults count
    [[maybe_unused]] const bool accepted =
        engine.PassCommandLine(static_cast<int>(argv.size()), argv.data());
    return 0;
}
