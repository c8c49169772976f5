// A command text from a player, as the server's command queue reads it. A name that a handler is
// asked about is never empty and stands in the text; with no thread pool the command is then
// dropped, and nothing of the sender stays registered. Run with -close_fd_mask=2 to keep the
// campaign quiet.
#include "Networking/CommandHandler.h"
#include "Networking/ConnectedPlayer.h"

#include "FuzzSupport.h"

#include <exception>
#include <memory>
#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Fuzz;

namespace {

//! Takes names that start with a letter and checks each name it is asked about
class CheckingCommands final : public CustomCommandHandler {
public:
    bool CanHandleCommand(const std::string& name) override {
        Expect(!name.empty(), "a command name is never empty");
        Expect(Text->find(name) != std::string::npos, "a command name stands in the text");
        const auto first = static_cast<unsigned char>(name[0]);
        Expect(first > 32, "a command name starts after the blanks");
        return (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
    }
    void ExecuteCommand(const std::string&, CommandSender*) override {
        Expect(false, "no command runs without a thread pool");
    }

    const std::string* Text = nullptr;
};

struct Setup {
    Setup() { Handler.RegisterCustomCommandHandler(Commands); }

    CommandHandler Handler{nullptr};
    std::shared_ptr<CheckingCommands> Commands = std::make_shared<CheckingCommands>();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;

    const std::string text(reinterpret_cast<const char*>(data), size);
    setup.Commands->Text = &text;
    ConnectedPlayer player(nullptr, nullptr, 1001);
    try {
        setup.Handler.QueueCommand(text, &player);
    } catch (const std::exception&) {
        // Malformed UTF-8: the connection logs the exception and drops the request
    }
    Expect(player.GetCommandsInFlight() == 0, "a dropped command leaves nothing registered");
    return 0;
}
