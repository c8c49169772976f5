#include "KorvaneshTest/PartialEngine.h"

#include "Common/Exceptions.h"
#include "Events/EventHandler.h"
#include "Handlers/IDFactory.h"
#include "Networking/NetworkHandler.h"
#include "Threading/ThreadingManager.h"

#include <catch2/catch.hpp>

#include <string_view>

namespace Korvanesh::Test {
namespace {

constexpr std::string_view SCRIPT_WARNING = "[SCRIPT] [WARNING]";
constexpr std::string_view SCRIPT_ERROR = "[SCRIPT] [ERROR]";

} // namespace

// ------------------------------------ //
// PartialApplication

NETWORKED_TYPE PartialApplication::GetProgramNetType() const {
    return NETWORKED_TYPE::Master;
}

NetworkInterface* PartialApplication::_GetNetworkInterface() {
    return nullptr;
}

void PartialApplication::_ReleaseNetworkInterface() {}

// ------------------------------------ //
// TestLogger

TestLogger::TestLogger(const std::string& file)
    : Logger(file), TestThread(std::this_thread::get_id()) {}

TestLogger::~TestLogger() {
    ReportWaitingFailures();
}

void TestLogger::Write(const std::string& text) {
    ReportWaitingFailures();
    Logger::Write(text);

    // Only a marker at the very start counts
    if (text.starts_with(SCRIPT_WARNING)) {
        if (!IgnoreWarnings)
            Fail(text);
        return;
    }

    if (text.starts_with(SCRIPT_ERROR))
        Fail(text);
}

void TestLogger::Info(const std::string& text) {
    ReportWaitingFailures();
    INFO(text);
}

void TestLogger::Warning(const std::string& text) {
    ReportWaitingFailures();
    Logger::Warning(text);
    if (!IgnoreWarnings)
        Fail(text);
}

void TestLogger::Error(const std::string& text) {
    ReportWaitingFailures();
    Logger::Error(text);
    Fail(text);
}

void TestLogger::Fatal(const std::string& text) {
    ReportWaitingFailures();
    if (std::this_thread::get_id() != TestThread) {
        Fail(text);
        throw Exception(text);
    }

    // Ends the test by throwing; the process goes on with the next test
    FAIL(text);
}

void TestLogger::Fail(const std::string& text) {
    if (std::this_thread::get_id() != TestThread) {
        std::lock_guard<std::mutex> lock(WaitingMutex);
        WaitingFailures.push_back(text);
        return;
    }

    FAIL_CHECK(text);
}

void TestLogger::ReportWaitingFailures() {
    if (std::this_thread::get_id() != TestThread)
        return;

    std::vector<std::string> failures;
    {
        std::lock_guard<std::mutex> lock(WaitingMutex);
        failures.swap(WaitingFailures);
    }
    for (const std::string& failure : failures)
        FAIL_CHECK("on another thread: " << failure);
}

// ------------------------------------ //
// PartialEngine

// The engine's constructor only stores its owner, so the application may be handed to it before
// it is constructed
PartialEngine::PartialEngine(std::unique_ptr<NetworkHandler> network)
    : Engine(&App), Log("Test/TestLog.txt"), Def(false) {
    NoGui = true;
    NoLeap = true;
    NoStdInput = true;

    Configuration = &Def;

    _Adopt(std::make_unique<EventHandler>());
    if (network)
        _Adopt(std::move(network));
    // Becomes the process's id factory
    _Adopt(std::make_unique<IDFactory>());

    // The application's own engine took the place of this one
    _MakeCurrentEngine();
}

PartialEngine::~PartialEngine() {
    Log.Save();

    // A pool that a fixture adopted hands out no more tasks, and the running ones end first
    if (ThreadingManager* pool = GetThreadingManager())
        pool->FlushActiveThreads();
    _DestroyServices(true);
}

} // namespace Korvanesh::Test
