#pragma once
// An engine started without GUI for the GUI benchmarks, on the benchmark's thread
#include "Application/ClientApplication.h"
#include "Application/Engine.h"
#include "Configuration/AppDefine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh::Benchmarks {

//! A pseudo-terminal on standard input for the object's life: an engine without GUI stays only
//! while it has a terminal
class TerminalInput {
public:
    TerminalInput() : Saved(dup(STDIN_FILENO)), Master(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0)
            return;
        const int terminal = open(ptsname(Master), O_RDWR | O_NOCTTY);
        if (terminal >= 0) {
            dup2(terminal, STDIN_FILENO);
            close(terminal);
        }
    }
    ~TerminalInput() {
        if (Saved >= 0) {
            dup2(Saved, STDIN_FILENO);
            close(Saved);
        }
        if (Master >= 0)
            close(Master);
    }

    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

private:
    const int Saved;
    const int Master;
};

//! Starts an engine without GUI on this thread, which makes it the engine's main thread
class HeadlessApplication : public ClientApplication {
public:
    explicit HeadlessApplication(std::unique_ptr<Engine>& slot)
        : ClientApplication((slot = std::make_unique<Engine>(this)).get()) {}

    //! Gives the engine the command line of a program without GUI and console, and initializes
    //! it with the definition
    //! \returns whether both worked
    bool Start(AppDef* definition) {
        std::vector<std::string> words = {"Benchmarks", "--nogui", "--nocin"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        return PassCommandLine(static_cast<int>(argv.size()), argv.data()) &&
               Initialize(definition);
    }

protected:
    NetworkInterface* _GetNetworkInterface() override { return nullptr; }
    void _ReleaseNetworkInterface() override {}
};

} // namespace Korvanesh::Benchmarks
