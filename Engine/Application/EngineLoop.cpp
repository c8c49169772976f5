// The engine's main loop: the game tick, frames and the work posted to the main thread
#include "Application/Engine.h"

#include "Application/Application.h"
#include "Common/Logger.h"
#include "Configuration/DataStore.h"
#include "Entities/GameWorld.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Networking/NetworkHandler.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"
#include "Script/ScriptConsole.h"
#include "Sound/SoundDevice.h"
#include "Statistics/RenderingStatistics.h"

#include <utility>

namespace Korvanesh {

// Network updates and posted functions run on every call, but the game advances by at most one
// tick, and only once TICKSPEED has passed since LastTickTime. Posted functions run before this
// method takes Mutex.
void Engine::Tick() {
    {
        Lock networkguard(NetworkHandlerLock);
        if (Network)
            Network->UpdateAllConnections();
    }

    ProcessInvokes();

    Lock guard(Mutex);

    // A pending release ends here: connections and posted functions have had one more pass, and no
    // world or window ticks in this call.
    if (PreReleaseWaiting) {
        PreReleaseDone = true;
        PreReleaseWaiting = false;
        Logger::Log().Info("Engine: performing final release tick");
        return;
    }

    const int64_t now = Clock();
    // Measured on the low 32 bits, as the tick counters are 32 bits
    TimePassed = static_cast<int32_t>(static_cast<uint32_t>(now) -
                                      static_cast<uint32_t>(LastTickTime.load()));
    // With a TICKSPEED of 50, a call that finds 120 passed ticks once and leaves 70, so the next
    // call ticks again without waiting.
    if (TimePassed < TICKSPEED)
        return;

    // One tick length at a time, so that a late engine catches up one tick per call
    LastTickTime += TICKSPEED;
    ++TickCount;

    if (!NoGui) {
        if (Sound)
            Sound->Tick(TimePassed);
        _ForEachWindow([this](Window& window) { window.Tick(TimePassed); });
    }

    {
        // Held through all the world ticks and not recursive, so nothing a world runs on this
        // thread may take GameWorldsLock.
        std::lock_guard<std::mutex> worldsguard(GameWorldsLock);
        for (const std::shared_ptr<GameWorld>& world : GameWorlds)
            world->Tick(TickCount);
    }

    if (TickCount % STATISTICS_INTERVAL == 0 && MainStore) {
        MainStore->SetTickCount(TickCount);
        // TickTime is still the length of the previous tick, as this one is measured at the end of
        // the method.
        MainStore->SetTickTime(TickTime);

        if (!NoGui && RenderTimer)
            RenderTimer->ReportStats(MainStore.get());
    }

    if (ResourceRefresh)
        ResourceRefresh->CheckFileStatus();

    if (MainEvents)
        MainEvents->CallEvent(new Event(EVENT_TYPE_TICK, new IntegerEventData(TickCount)));

    if (Owner)
        Owner->Tick(TimePassed);

    TickTime = static_cast<int32_t>(Clock() - now);
}

void Engine::RenderFrame() {
    if (NoGui)
        return;

    Lock guard(Mutex);

    if (!RenderTimer)
        return;

    int microsecondsSinceLastFrame = 0;
    if (!RenderTimer->CanRenderNow(FrameLimit, microsecondsSinceLastFrame))
        return;

    ++FrameCount;
    RenderTimer->RenderingStart();

    if (MainEvents) {
        MainEvents->CallEvent(new Event(EVENT_TYPE_FRAME_BEGIN,
                                        new IntegerEventData(microsecondsSinceLastFrame / 1000)));
    }

    // The tick being drawn and how far into it: a clock more than a tick ahead draws the ticks
    // it is ahead by
    const int64_t sinceTick = Clock() - LastTickTime;
    int extraTicks = 0;
    int progress = static_cast<int>(sinceTick);
    // With a TICKSPEED of 50, 120 since the last tick gives 2 extra ticks and progress 20, and
    // exactly 100 gives 1 and 50. Taking one off before dividing and adding it back keeps progress
    // within 1 to TICKSPEED, so a boundary is the end of a tick, not the start of the next.
    if (sinceTick > TICKSPEED) {
        extraTicks = static_cast<int>((sinceTick - TICKSPEED - 1) / TICKSPEED + 1);
        progress = static_cast<int>((sinceTick - TICKSPEED - 1) % TICKSPEED + 1);
    }

    bool shouldRender = false;
    _ForEachWindow([&](Window& window) {
        if (window.Render(microsecondsSinceLastFrame / 1000, TickCount + extraTicks, progress))
            shouldRender = true;
    });

    if (shouldRender && GraphicsInstance) {
        // Other threads may take the engine mutex while the frame is drawn
        guard.unlock();
        GraphicsInstance->Frame();
        // The end event and the render timer below are used under the mutex again.
        guard.lock();
    }

    if (MainEvents)
        MainEvents->CallEvent(new Event(EVENT_TYPE_FRAME_END, new IntegerEventData(FrameCount)));

    RenderTimer->RenderingEnd();
}

// Blocks while MAX_QUEUED_CONSOLE_LINES lines wait to run. The thread that runs ProcessInvokes
// must not call it, as it would wait for a place that only it can free.
bool Engine::_ReceiveConsoleInput(const std::string& text) {
    {
        std::unique_lock<std::mutex> guard(ConsoleLinesLock);
        ConsoleLineRun.wait(guard, [this] {
            return QueuedConsoleLines < MAX_QUEUED_CONSOLE_LINES || ConsoleLinesStopped;
        });
        if (ConsoleLinesStopped)
            return true;
        // Counted before the line is posted, so the decrement in the posted function cannot come
        // first.
        ++QueuedConsoleLines;
    }

    Invoke([this, text] {
        {
            const std::lock_guard<std::mutex> guard(ConsoleLinesLock);
            --QueuedConsoleLines;
        }
        ConsoleLineRun.notify_one();

        if (MainConsole) {
            MainConsole->RunConsoleCommand(text);
        } else {
            Logger::Log().Warning("No console handler attached, cannot run command");
        }
    });
    return PreReleaseWaiting;
}

// Wakes every blocked reader, whose line is then dropped; lines already posted still run. The flag
// is set under the lock so that a reader between its test and its sleep cannot miss it.
void Engine::_StopConsoleLines() {
    {
        const std::lock_guard<std::mutex> guard(ConsoleLinesLock);
        ConsoleLinesStopped = true;
    }
    ConsoleLineRun.notify_all();
}

void Engine::Invoke(const std::function<void()>& function) {
    std::lock_guard<std::mutex> guard(InvokeLock);
    InvokeQueue.push_back(function);
}

// On another thread this returns before the function has run, so whatever the function refers to
// must outlive the call.
void Engine::RunOnMainThread(const std::function<void()>& function) {
    if (!IsOnMainThread()) {
        Invoke(function);
        return;
    }

    function();
}

// Runs functions in posting order until the queue is empty, including those posted meanwhile. Each
// runs with InvokeLock released, so it may call Invoke itself.
void Engine::ProcessInvokes() {
    while (true) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> guard(InvokeLock);
            if (InvokeQueue.empty())
                return;

            next = std::move(InvokeQueue.front());
            InvokeQueue.pop_front();
        }

        next();
    }
}

int64_t Engine::GetTimeSinceLastTick() const {
    return Clock() - LastTickTime;
}

void Engine::_AdjustTickClock(int amount, bool absolute) {
    Lock guard(Mutex);

    if (!absolute) {
        Logger::Log().Info("Engine: adjusted tick timer by " + std::to_string(amount));
        LastTickTime += amount;
        return;
    }

    const int64_t now = Clock();
    int64_t start = LastTickTime;
    // Skips the whole ticks the engine is behind: with a TICKSPEED of 50, a start of 1000 at time
    // 1120 becomes 1100.
    if (now - start >= TICKSPEED)
        start += (now - start) / TICKSPEED * TICKSPEED;

    const int64_t change = amount - (now - start);
    Logger::Log().Info("Engine: changing tick counter by " + std::to_string(change));
    LastTickTime += change;
}

// Changes only the number, not when the next tick is due. Tick increments first, so after setting
// 100 the worlds next see 101.
void Engine::_AdjustTickNumber(int amount, bool absolute) {
    Lock guard(Mutex);

    if (absolute) {
        TickCount = amount;
        Logger::Log().Info("Engine: tick set to " + std::to_string(TickCount));
        return;
    }

    TickCount += amount;
    Logger::Log().Info("Engine: adjusted tick by " + std::to_string(amount) + ", tick is now " +
                       std::to_string(TickCount));
}

} // namespace Korvanesh
