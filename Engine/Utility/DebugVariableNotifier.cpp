/*
 * Keeps the latest block for each name in a mutex-guarded sorted map and dumps the map on request.
 */
#include "Utility/DebugVariableNotifier.h"

#include "Common/DataStoring/DataBlock.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"

#include <map>
#include <memory>
#include <mutex>

namespace Korvanesh {
namespace {

std::mutex VariablesMutex;
std::map<std::string, std::shared_ptr<VariableBlock>> Variables;

} // namespace

void DebugVariableNotifier::UpdateVariable(const std::string& name, VariableBlock* value) {
    if (!value)
        throw InvalidArgument("DebugVariableNotifier: UpdateVariable: null value");

    // Owned before locking and inserting, so the block is freed if either throws.
    std::shared_ptr<VariableBlock> owned(value);
    std::lock_guard<std::mutex> lock(VariablesMutex);
    Variables[name] = std::move(owned);
}

void DebugVariableNotifier::PrintVariables() {
    LErrorReporter& log = Logger::Log();

    // Held through the conversions and writes, so the dump shows one state of the map.
    std::lock_guard<std::mutex> lock(VariablesMutex);
    log.Write("// ------------------ DebugVariableNotifier ------------------ //");
    for (const auto& [name, value] : Variables) {
        // A value without a text form still gets its line, with nothing after the colon.
        const std::string text = value->IsConvertibleToString() ? value->ConvertToString() : "";
        log.Write("\"" + name + "\": " + text);
    }
    log.Write("// ------------------ PrintVariables ------------------ //");
}

} // namespace Korvanesh
