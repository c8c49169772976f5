#pragma once
// An engine that a test fills in instead of starting it
#include "Application/Application.h"
#include "Application/Engine.h"
#include "Common/Logger.h"
#include "Configuration/AppDefine.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Korvanesh {
class NetworkHandler;
} // namespace Korvanesh

namespace Korvanesh::Test {

//! The application of a PartialEngine: a master program without a network interface. Like
//! every application created without an engine it makes and owns a separate engine of its own,
//! which is never started.
class PartialApplication : public KorvaneshApplication {
public:
    NETWORKED_TYPE GetProgramNetType() const override;

protected:
    NetworkInterface* _GetNetworkInterface() override;
    void _ReleaseNetworkInterface() override;
};

//! The log of a test: writes the log file as the engine's logger does and fails the running test
//! on every warning, error and fatal message and on every script warning and error line
//! ("[SCRIPT] [WARNING]" or "[SCRIPT] [ERROR]" at the start of a written text). Becomes the
//! process's log.
//!
//! Only a fatal message ends the test at once (the code after it does not expect to go on); the
//! other failures are recorded and the code goes on as it would in a program, since the log is
//! called from script and physics callbacks and from destructors, which an exception must not
//! leave.
//!
//! The test framework takes reports only from the test's thread, the one that made the log. A
//! failure logged on another thread waits there, and the test's thread reports it at its next
//! log call or when the log goes.
class TestLogger : public Logger {
public:
    //! \exception Exception when the file cannot be opened
    explicit TestLogger(const std::string& file);
    //! Reports the failures that other threads logged
    ~TestLogger();

    void Write(const std::string& text) override;
    //! Not written to the file: the text is shown with a failure of this call only
    void Info(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;
    //! Not written to the file, and the process goes on: fails the test and ends it by throwing.
    //! On another thread, which cannot end the test, it throws Exception with the text.
    void Fatal(const std::string& text) override;

    //! Warnings and script warning lines are written without failing the test
    std::atomic<bool> IgnoreWarnings{false};

private:
    //! Fails the test with the text, at once on the test's thread
    void Fail(const std::string& text);
    //! On the test's thread: reports the failures that other threads logged
    void ReportWaitingFailures();

    const std::thread::id TestThread;

    std::mutex WaitingMutex;
    std::vector<std::string> WaitingFailures;
};

//! An engine whose services a test fills in directly, without Init: it holds a PartialApplication,
//! a TestLogger on "Test/TestLog.txt", a definition and an event handler, an id factory and the
//! given network handler, runs without a GUI, console input or Leap Motion, and starts no thread.
//! While it lives it is the process's engine, its application the process's application and its
//! log the process's log. Services that a derived fixture adopts (_Adopt) close with the others.
//! Lives on the test's thread.
class PartialEngine : public Engine {
public:
    //! \exception Exception when the log file cannot be opened
    explicit PartialEngine(std::unique_ptr<NetworkHandler> network = nullptr);
    //! Closes the services first, while the log and the definition they may use still exist
    ~PartialEngine();

    PartialApplication App;
    TestLogger Log;
    AppDef Def;
};

} // namespace Korvanesh::Test
