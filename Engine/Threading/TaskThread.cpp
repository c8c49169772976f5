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
TaskThread::TaskThread(ThreadingManager& owner)
    : Owner(owner), ThreadHolder(&TaskThread::WorkerThreadMain, this) {}

TaskThread::~TaskThread() {
    NotifyKill();
    ThreadHolder.join();
}

void TaskThread::SetTaskAndNotify(std::shared_ptr<QueuedTask> task) {
    Lock guard(Mutex);
    SetTask = std::move(task);
    TaskCheckNotify.notify_all();
}

bool TaskThread::HasRunningTask() {
    Lock guard(Mutex);
    return SetTask != nullptr;
}

bool TaskThread::HasStarted() {
    Lock guard(Mutex);
    return Started;
}

bool TaskThread::IsRunningTask(const QueuedTask* task) {
    Lock guard(Mutex);
    return SetTask.get() == task;
}

void TaskThread::NotifyKill(Lock& guard) {
    CheckLockHeld(guard);
    KillFlag = true;
    TaskCheckNotify.notify_all();
}

void TaskThread::NotifyKill() {
    Lock guard(Mutex);
    NotifyKill(guard);
}

void TaskThread::NotifyThread() {
    TaskCheckNotify.notify_all();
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

    Lock guard(Mutex);
    Started = true;

    // A task that was handed over is run even when the kill order came before the thread woke
    while (SetTask || !KillFlag) {
        if (!SetTask) {
            TaskCheckNotify.wait(guard);
            continue;
        }

        ThreadData->CurrentTask = SetTask;
        guard.unlock();

        RunTaskReportingErrors(*ThreadData->CurrentTask);

        guard.lock();
        SetTask.reset();
        guard.unlock();

        // Never called with this worker's lock held: the pool takes its own lock first
        Owner.NotifyTaskFinished(ThreadData->CurrentTask);
        guard.lock();
    }

    // Frees what the script engine keeps for this thread
    if (AngelScript::asThreadCleanup() < 0)
        Logger::Log().Error("Releasing threads while scripts are running!");
}

} // namespace Korvanesh
