#pragma once
#include "Common/Services.h"
#include "Common/ThreadSafe.h"
#include "Common/Time.h"
#include "Handlers/ResourceFolderListener.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {

//! The engine's registry of file watches. The game tick calls CheckFileStatus, which at most
//! once a second runs the callbacks of the files that changed, on the calling thread.
class ResourceRefreshHandler : public ThreadSafe {
public:
    using Clock = std::function<PreciseTimePoint()>;

    //! The clock decides when a check is due; the steady clock unless a test gives another
    explicit ResourceRefreshHandler(Clock clock = &Time::GetThreadSafeSteadyTimePoint);
    //! Release must have run when Init did. Stops and destroys the remaining watches.
    virtual ~ResourceRefreshHandler();

    //! Makes this the process-wide handler; the first check is due in a second
    [[nodiscard]] virtual bool Init();
    //! Stops and destroys every watch and unregisters the handler
    virtual void Release();

    //! Starts watching the files, each in its own folder, and writes the watch's id. False with
    //! an error line when the watch cannot start; the id is then that of the discarded watch.
    bool ListenForFileChanges(const std::vector<const std::string*>& filestowatch,
                              ResourceFolderListener::Callback notifyfunction, int& createdid);
    //! Stops and destroys the watch with that id; an unknown id does nothing
    void StopListeningForFileChanges(int idoflistener);

    //! When a check is due: runs the callback of every changed file, in the order the watches
    //! were made. Callbacks run without the handler's lock, so they may add, stop and reset
    //! watches. A call made while a check is running (also from a callback) does nothing.
    void CheckFileStatus();

    //! Drops the pending changes of the watches with these ids
    void MarkListenersAsNotUpdated(const std::vector<int>& ids);

    //! The process-wide handler, null before Init and after Release
    [[nodiscard]] static ResourceRefreshHandler* Get();

private:
    const Clock Now;
    //! Shared so that a running check keeps a watch alive when a callback stops it
    std::vector<std::shared_ptr<ResourceFolderListener>> ActiveFileListeners;
    PreciseTimePoint NextCheckTime;

    //! Set for a whole check; callbacks run without the handler's own mutex
    std::atomic<bool> CheckRunning{false};

    //! Held from Init to Release
    ServiceRegistration<ResourceRefreshHandler> Registration;
};

} // namespace Korvanesh
