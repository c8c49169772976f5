/*
 * Watches files through inotify on their folders and reports changes in two stages. StartListening
 * opens the descriptors, adds the watches and starts a thread, which waits in poll and sets a mark
 * for each changed file. CheckUpdatedFiles, on its caller's thread, runs the callback for the
 * marked files and clears their marks. The two sides share the atomic marks and the Stopped flag;
 * the file list itself is no longer changed once the thread runs. A started listener has to go
 * through StopListening before it is destroyed.
 */
#include "Handlers/ResourceFolderListener.h"

#include "Common/Define.h"
#include "Common/Logger.h"
#include "Handlers/IDFactory.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sstream>
#include <utility>

namespace Korvanesh {
namespace {

// Rewritten in place, written and closed, or saved under another name and moved over it.
// Removals and moves away are not changes to report.
constexpr uint32_t WatchedChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO;

// The number is written in hexadecimal without a prefix, so error 28 appears as 1c.
std::string ErrorCode(int error) {
    std::ostringstream text;
    text << std::hex << error;
    return text.str();
}

void LogError(const std::string& message) {
    Logger::Log().Error(message + ErrorCode(errno));
}

int ProduceListenerID() {
    IDFactory* ids = IDFactory::Get();
    KORVANESH_ASSERT(ids, "ResourceFolderListener needs an IDFactory");
    return ids->ProduceID();
}

} // namespace

// The marks are sized here once, because atomics cannot be moved by a growing vector. Index i
// means the same file in Files and UpdatedFiles.
ResourceFolderListener::ResourceFolderListener(const std::vector<const std::string*>& filestowatch,
                                               Callback notifyfunction)
    : UpdatedFiles(filestowatch.size()), ID(ProduceListenerID()),
      OnChanged(std::move(notifyfunction)) {
    for (const std::string* path : filestowatch) {
        // The separator stays with the folder, so joining both parts gives the path back:
        // "data/ui/a.png" becomes "data/ui/" and "a.png".
        const size_t separator = path->find_last_of("/\\");
        if (separator == std::string::npos) {
            Files.push_back({"", *path});
        } else {
            Files.push_back({path->substr(0, separator + 1), path->substr(separator + 1)});
        }
    }
}

ResourceFolderListener::~ResourceFolderListener() {
    KORVANESH_ASSERT(Stopped, "ResourceFolderListener should have been stopped before destructor");
    _CloseHandles();
}

int ResourceFolderListener::GetID() const {
    return ID;
}

bool ResourceFolderListener::IsAFileStillUpdated() const {
    return std::any_of(UpdatedFiles.begin(), UpdatedFiles.end(),
                       [](const std::atomic<bool>& updated) { return updated.load(); });
}

void ResourceFolderListener::MarkAllAsNotUpdated() {
    for (auto& updated : UpdatedFiles)
        updated = false;
}

bool ResourceFolderListener::StartListening() {
    if (!Stopped) {
        Logger::Log().Error("ResourceFolderListener: StartListening: already listening");
        return false;
    }

    StopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (StopEvent < 0) {
        LogError("ResourceFolderListener: StartListening: failed to create stop notify handle, "
                 "eventfd failed, error: ");
        _CloseHandles();
        return false;
    }

    ChangeNotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (ChangeNotify < 0) {
        LogError("ResourceFolderListener: StartListening: failed to create read notify handle, "
                 "inotify_init1 failed, error: ");
        _CloseHandles();
        return false;
    }

    if (!_WatchFolders()) {
        _CloseHandles();
        return false;
    }

    // Cleared before the thread starts, since its loop ends as soon as it sees the flag set.
    Stopped = false;
    ListenerThread = std::thread(&ResourceFolderListener::_RunListeningThread, this);
    return true;
}

void ResourceFolderListener::StopListening() {
    // The exchange lets only one caller go on to join the thread and close the descriptors.
    if (Stopped.exchange(true))
        return;

    // A nonzero eventfd counter makes the descriptor readable, which wakes the thread from a poll
    // that has no timeout.
    const uint64_t signal = 1;
    if (write(StopEvent, &signal, sizeof(signal)) != sizeof(signal))
        LogError("ResourceFolderListener: StopListening: failed to signal the watcher, error: ");

    // The thread reads from both descriptors, so they may be closed only after it has ended.
    ListenerThread.join();
    _CloseHandles();
}

void ResourceFolderListener::CheckUpdatedFiles() {
    for (size_t i = 0; i < Files.size(); ++i) {
        // Tested again for each file, because the callback of the previous one may have stopped
        // the listener.
        if (Stopped)
            return;
        if (!UpdatedFiles[i])
            continue;

        // A file that cannot be opened yet keeps its mark and is tried again at the next check
        const std::string path = Files[i].Folder + Files[i].Name;
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        close(file);

        OnChanged(Files[i].Name, *this);
        UpdatedFiles[i] = false;
    }
}

bool ResourceFolderListener::_WatchFolders() {
    for (WatchedFile& file : Files) {
        const std::string folder = file.Folder.empty() ? "." : file.Folder;
        // inotify returns the same watch number for a folder that is already watched, so files in
        // one folder share a WatchID and are told apart by name. IN_ONLYDIR makes the call fail
        // when the path is not a folder.
        file.WatchID = inotify_add_watch(ChangeNotify, folder.c_str(), WatchedChanges | IN_ONLYDIR);
        if (file.WatchID < 0) {
            LogError("ResourceFolderListener: StartListening: failed to open folder for reading, "
                     "error: ");
            return false;
        }
    }
    return true;
}

// Setting each handle to -1 makes a repeated call harmless, as when the destructor runs after
// StopListening.
void ResourceFolderListener::_CloseHandles() {
    for (int* handle : {&StopEvent, &ChangeNotify}) {
        if (*handle >= 0)
            close(*handle);
        *handle = -1;
    }
}

void ResourceFolderListener::_RunListeningThread() {
    // Large enough for many records; a single one needs at most the header and NAME_MAX + 1
    alignas(inotify_event) char buffer[4096];

    pollfd waited[2] = {{StopEvent, POLLIN, 0}, {ChangeNotify, POLLIN, 0}};

    while (!Stopped) {
        if (poll(waited, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            LogError("ResourceFolderListener: _RunListeningThread: waiting for file changes "
                     "failed, error: ");
            break;
        }

        // The stop signal is looked at first, so changes still queued at that moment are not read.
        if (waited[0].revents != 0)
            break;
        if (waited[1].revents == 0)
            continue;

        const ssize_t length = read(ChangeNotify, buffer, sizeof(buffer));
        if (length < 0) {
            // The descriptor does not block, so finding nothing to read just leads back to the
            // poll.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            LogError("ResourceFolderListener: _RunListeningThread: reading file changes failed, "
                     "error: ");
            // Stopped remains false when the loop ends on an error, so StopListening is still
            // needed to join the thread and close the descriptors.
            break;
        }

        _HandleChanges(buffer, static_cast<size_t>(length));
    }
}

void ResourceFolderListener::_HandleChanges(const char* buffer, size_t length) {
    for (size_t offset = 0; offset < length;) {
        const auto* change = reinterpret_cast<const inotify_event*>(buffer + offset);
        // Records vary in length: a 16-byte header followed by len bytes of name, so a name field
        // of 16 moves the offset by 32. Advancing before the checks below lets each of them simply
        // continue.
        offset += sizeof(inotify_event) + change->len;

        // The watches stay in place after an overflow, so the listener goes on reading
        if (change->mask & IN_Q_OVERFLOW) {
            Logger::Log().Error("ResourceFolderListener: _RunListeningThread: change queue "
                                "overflowed, some changes were lost");
            continue;
        }

        // An event without a name concerns the watched folder itself, not a file in it.
        if (change->len == 0)
            continue;

        // The name is padded with null characters
        const std::string name(change->name);
        if (name.empty())
            continue;

        for (size_t i = 0; i < Files.size(); ++i) {
            // The same file name may occur in several watched folders, so the watch number has to
            // match too.
            if (Files[i].WatchID == change->wd && Files[i].Name == name) {
                UpdatedFiles[i] = true;
                break;
            }
        }
    }
}

} // namespace Korvanesh
