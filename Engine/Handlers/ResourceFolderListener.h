#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Korvanesh {

//! Watches a set of files for rewrites. A watcher thread waits for the system's change
//! notifications on the files' folders and marks the files that changed; the thread that checks
//! the listener runs the callback for the marked files.
class ResourceFolderListener {
public:
    //! Called on the checking thread with the changed file's name (without its folder)
    using Callback = std::function<void(const std::string&, ResourceFolderListener&)>;

    //! Each path is watched in its own folder. Takes an id from the IDFactory, which must exist.
    ResourceFolderListener(const std::vector<const std::string*>& filestowatch,
                           Callback notifyfunction);
    //! A started listener must have been stopped
    ~ResourceFolderListener();

    ResourceFolderListener(const ResourceFolderListener&) = delete;
    ResourceFolderListener& operator=(const ResourceFolderListener&) = delete;

    int GetID() const;

    //! True while a file is marked as changed
    bool IsAFileStillUpdated() const;
    void MarkAllAsNotUpdated();

    //! Starts watching the folders; false with an error line when that fails, leaving nothing
    //! open
    bool StartListening();
    //! Stops the watcher thread and closes what it used; does nothing when not listening
    void StopListening();

    //! For each marked file that can be opened again: runs the callback, then clears the mark.
    //! A file that cannot be opened keeps its mark for the next check. Stops as soon as the
    //! listener is stopped, also by a callback.
    void CheckUpdatedFiles();

private:
    struct WatchedFile {
        std::string Folder;
        std::string Name;
        int WatchID = -1;
    };

    void _RunListeningThread();
    void _HandleChanges(const char* buffer, size_t length);
    //! Watches the folder of every file; false with an error line on failure
    bool _WatchFolders();
    void _CloseHandles();

    std::thread ListenerThread;
    std::vector<WatchedFile> Files;
    std::vector<std::atomic<bool>> UpdatedFiles;
    std::atomic<bool> Stopped{true};
    const int ID;
    const Callback OnChanged;

    int StopEvent = -1;
    int ChangeNotify = -1;
};

} // namespace Korvanesh
