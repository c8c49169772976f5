/*
 * Both public calls hand their key, message and a Logger member function to one helper, which
 * checks the key, writes and records it under a single mutex. The key set is never trimmed, so it
 * grows with each new key reported.
 */
#include "Utility/ComplainOnce.h"

#include "Common/Logger.h"

#include <mutex>
#include <unordered_set>

namespace Korvanesh {
namespace {

std::unordered_set<std::string> MakeKeySet() {
    std::unordered_set<std::string> keys(8);
    keys.max_load_factor(1.0f);
    return keys;
}

// Held across the log write, so that racing threads with the same key write the message once
std::mutex ReportedKeysMutex;
std::unordered_set<std::string> ReportedKeys = MakeKeySet();

bool PrintOnce(const std::string& key, const std::string& message,
               void (Logger::*write)(const std::string&)) {
    std::lock_guard<std::mutex> lock(ReportedKeysMutex);
    if (ReportedKeys.contains(key))
        return false;

    Logger* log = Logger::Get();
    if (!log)
        return false;

    (log->*write)(message);
    // Recorded after the write, so a write that throws leaves the key free for another try.
    ReportedKeys.insert(key);
    return true;
}

} // namespace

bool ComplainOnce::PrintErrorOnce(const std::string& key, const std::string& message) {
    return PrintOnce(key, message, &Logger::Error);
}

bool ComplainOnce::PrintWarningOnce(const std::string& key, const std::string& message) {
    return PrintOnce(key, message, &Logger::Warning);
}

} // namespace Korvanesh
