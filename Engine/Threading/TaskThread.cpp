#include "Threading/TaskThread.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"

#include <angelscript.h>

#include <pthread.h>

#include <cstring>
#include <utility>

namespace Korvanesh {
namespace {

// Empty on every thread that is not a pool worker
thread_local std::shared_ptr<ThreadSpecificData> ThreadData;

//! Runs the task; an engine or standard exception is logged and the worker goes on
void RunTaskReportingErrors(QueuedTask& task) {
    try {
        task.RunTask();
    } catch (const Exception& e) {
        Logger::Log().Error("TaskThread: task threw a Korvanesh exception: ");
        e.PrintToLog();
    } catch (const std::exception& e) {
        Logger::Log().Error("TaskThread: task threw a generic exception: ");
        Logger::Log().Write(std::string("\t> ") + e.what());
    }
}

} // namespace

ThreadSpecificData::ThreadSpecificData(TaskThread* threadobject) : ThreadObject(threadobject) {}

// ------------------------------------ //
TaskThread::TaskThread(ThreadingManager& owner, size_t index)
    : Index(index), Owner(owner), ThreadHolder(&TaskThread::WorkerThreadMain, this) {}

TaskThread::~TaskThread() {
    NotifyKill();
    if (ThreadHolder.joinable())
        ThreadHolder.join();
}

bool TaskThread::HasRunningTask() const {
    return CurrentRun.load() != nullptr;
}

bool TaskThread::HasStarted() {
    Lock guard(Mutex);
    return Started;
}

bool TaskThread::IsRunningTask(const QueuedTask* task) const {
    return CurrentRun.load() == task;
}

void TaskThread::NotifyKill(Lock& guard) {
    CheckLockHeld(guard);
    KillFlag.store(true);
    WakeNotify.notify_all();
}

void TaskThread::NotifyKill() {
    Lock guard(Mutex);
    NotifyKill(guard);
}

std::thread& TaskThread::GetInternalThreadObject() {
    return ThreadHolder;
}

void TaskThread::NameThreadForDebugger(const std::string& name) {
    const int result = pthread_setname_np(ThreadHolder.native_handle(), name.c_str());
    if (result != 0) {
        Logger::Log().Warning("TaskThread: failed to name thread \"" + name +
                              "\": " + std::strerror(result));
    }
}

ThreadSpecificData* TaskThread::GetThreadSpecificThreadObject() {
    return ThreadData.get();
}

void TaskThread::WorkerThreadMain() {
    ThreadData = std::make_shared<ThreadSpecificData>(this);
    {
        Lock guard(Mutex);
        Started = true;
    }

    // Null once the worker is told to end
    while (std::shared_ptr<QueuedTask> task = Owner._TakeTask(*this)) {
        ThreadData->CurrentTask = std::move(task);
        RunTaskReportingErrors(*ThreadData->CurrentTask);
        Owner.NotifyTaskFinished(*this, ThreadData->CurrentTask);
    }

    // Frees what the script engine keeps for this thread
    if (AngelScript::asThreadCleanup() < 0)
        Logger::Log().Error("Releasing threads while scripts are running!");
}

void TaskThread::_Sleep() {
    Lock guard(Mutex);
    WakeNotify.wait(guard, [this] { return !Asleep.load() || KillFlag.load(); });
}

void TaskThread::_Notify() {
    // Under the lock the worker either has yet to look at its flag or already waits
    Lock guard(Mutex);
    WakeNotify.notify_one();
}

} // namespace Korvanesh
