#pragma once
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! Hands the program name "EngineTests" and the arguments to the receiver's PassCommandLine
template <class Receiver>
bool PassArguments(Receiver& receiver, std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), "EngineTests");

    std::vector<char*> argv;
    for (std::string& word : arguments)
        argv.push_back(word.data());
    return receiver.PassCommandLine(static_cast<int>(argv.size()), argv.data());
}

} // namespace Korvanesh::Test
