/*
 * Owns the file listeners and runs their pending callbacks on the thread that calls
 * CheckFileStatus, with a pause of at least one second between checks. Init sets the first check
 * time and registers the handler; Release ends the registration and stops the listeners, and has
 * to come before destruction. The mutex guards the listener list and the next check time, while a
 * separate atomic flag keeps checks from overlapping.
 */
#include "Handlers/ResourceRefreshHandler.h"

#include "Common/Define.h"
#include "Common/Services.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace Korvanesh {
namespace {

constexpr auto CheckInterval = std::chrono::seconds(1);

} // namespace

ResourceRefreshHandler::ResourceRefreshHandler(Clock clock) : Now(std::move(clock)) {}

ResourceRefreshHandler::~ResourceRefreshHandler() {
    KORVANESH_ASSERT(Services::Get<ResourceRefreshHandler>() != this,
                     "ResourceRefreshHandler should have been released before destructor");

    for (auto& listener : ActiveFileListeners)
        listener->StopListening();
}

bool ResourceRefreshHandler::Init() {
    Lock guard(Mutex);
    NextCheckTime = Now() + CheckInterval;
    Registration.Register(this);
    return true;
}

void ResourceRefreshHandler::Release() {
    Lock guard(Mutex);

    Registration.End();

    for (auto& listener : ActiveFileListeners)
        listener->StopListening();
    ActiveFileListeners.clear();
}

bool ResourceRefreshHandler::ListenForFileChanges(
    const std::vector<const std::string*>& filestowatch,
    ResourceFolderListener::Callback notifyfunction, int& createdid) {
    auto listener =
        std::make_shared<ResourceFolderListener>(filestowatch, std::move(notifyfunction));
    createdid = listener->GetID();

    // The id is already stored in createdid when starting fails, but the listener is dropped and
    // never joins the list.
    if (!listener->StartListening())
        return false;

    Lock guard(Mutex);
    ActiveFileListeners.push_back(std::move(listener));
    return true;
}

void ResourceRefreshHandler::StopListeningForFileChanges(int idoflistener) {
    Lock guard(Mutex);

    const auto found =
        std::find_if(ActiveFileListeners.begin(), ActiveFileListeners.end(),
                     [&](const auto& listener) { return listener->GetID() == idoflistener; });
    if (found == ActiveFileListeners.end())
        return;

    (*found)->StopListening();
    ActiveFileListeners.erase(found);
}

void ResourceRefreshHandler::CheckFileStatus() {
    // A call made while a check is running, from another thread or from a callback, returns at
    // once.
    if (CheckRunning.exchange(true))
        return;
    // The destructor clears the flag on each way out, including the early return below.
    const struct CheckEnd {
        std::atomic<bool>& Running;
        ~CheckEnd() { Running = false; }
    } checkEnd{CheckRunning};

    std::vector<std::shared_ptr<ResourceFolderListener>> listeners;
    {
        Lock guard(Mutex);
        if (Now() < NextCheckTime)
            return;
        // Copying the shared pointers lets the callbacks run without this lock and keeps a
        // listener alive if it is removed meanwhile.
        listeners = ActiveFileListeners;
    }

    for (const auto& listener : listeners)
        listener->CheckUpdatedFiles();

    Lock guard(Mutex);
    // Counted from the end of the check: one that runs from 10.0 to 10.4 seconds makes the next
    // due at 11.4.
    NextCheckTime = Now() + CheckInterval;
}

void ResourceRefreshHandler::MarkListenersAsNotUpdated(const std::vector<int>& ids) {
    Lock guard(Mutex);

    for (const auto& listener : ActiveFileListeners) {
        if (std::find(ids.begin(), ids.end(), listener->GetID()) != ids.end())
            listener->MarkAllAsNotUpdated();
    }
}

ResourceRefreshHandler* ResourceRefreshHandler::Get() {
    return Services::Get<ResourceRefreshHandler>();
}

} // namespace Korvanesh
