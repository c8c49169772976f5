// The engine's command line. The input is the arguments, separated by zero bytes; the parse
// must end with the flags set or with the reason logged, whatever a user types. An accepted
// command line's remote console directives then run, in an engine without networking.
#include "Application/Engine.h"
#include "Common/Logger.h"

#include "FuzzSupport.h"

#include <vector>

using namespace Korvanesh;

namespace {

constexpr size_t MAX_ARGUMENTS = 32;

class CommandLineEngine : public Engine {
public:
    CommandLineEngine() : Engine(nullptr) {}
    using Engine::ExecuteCommandLine;
};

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

    CommandLineEngine engine;
    // Refused arguments are as good an outcome as accepted ones; only hangs and faults count
    if (engine.PassCommandLine(static_cast<int>(argv.size()), argv.data())) {
        engine.ExecuteCommandLine();
        Fuzz::Expect(engine.GetPassedCommands().empty(), "every directive ran");
    }
    return 0;
}
