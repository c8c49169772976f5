#pragma once
// The game's own settings file
#include "Common/Services.h"
#include "Common/ThreadSafe.h"

#include <boost/intrusive_ptr.hpp>

#include <functional>
#include <string>

namespace Korvanesh {

class NamedVars;

//! The game's settings: named values read from a file in the data-dump syntax, given the values
//! the engine needs, completed by the application and written back when something changed. The
//! in-memory form has no file and never touches one. The newest one is the process-wide one.
//!
//! Engine keys: "DisableSocketUnbind" (added here), and "MasterServerPort", "DefaultServerPort"
//! and "MasterServerForceLocalhost", which the application's callback provides for networking.
//!
//! Every access to the values goes through the object's mutex: callers hold a lock and pass it
//! in.
class GameConfiguration : public ThreadSafe {
public:
    //! Adds the application's own values through AccessVariables, calling MarkModified when it
    //! added something. Runs under the held lock.
    using FillCallback = std::function<void(Lock& guard, GameConfiguration* configuration)>;

    //! A configuration kept in the file; becomes the process-wide one
    explicit GameConfiguration(const std::string& configfile);
    //! The in-memory form, with empty values; becomes the process-wide one
    GameConfiguration();
    //! Releases the values (saving a changed file)
    ~GameConfiguration();

    GameConfiguration(const GameConfiguration&) = delete;
    GameConfiguration& operator=(const GameConfiguration&) = delete;

    //! The process-wide configuration, null when none exists
    [[nodiscard]] static GameConfiguration* Get();

    //! Locks the configuration, for the operations that take the caller's held lock
    Lock GuardLock() const { return Lock(Mutex); }

    //! Loads the file, adds the engine's own values and lets the callback (may be empty) add
    //! the application's. A missing file is not an error. A file that cannot be read whole is
    //! logged and left as it is for good: the values it gave and the defaults are used, and
    //! SaveCheck never writes over it.
    //! \returns true; the result stays for callers that check it
    [[nodiscard]] bool Init(const FillCallback& callback);

    //! The values, null before Init of the file form and after Release
    NamedVars* AccessVariables(Lock& guard);

    void MarkModified(Lock& guard);

    //! Adds the engine's own values that are missing or of a kind that does not convert
    //! \exception InvalidState when there are no values
    void VerifyGlobalVariables(Lock& guard);

    //! Writes the file when something changed; the change stays marked when the write fails.
    //! Values that were only added are written after the file's own lines, keeping them as the
    //! user wrote them.
    void SaveCheck();

    //! Saves when changed and drops the values
    void Release();

private:
    //! Reads the file into the values. The lock must be held.
    void _LoadFile();

    const std::string GameConfigFile;
    boost::intrusive_ptr<NamedVars> GameVars;
    bool Modified = false;
    const bool InMemory;
    //! The file could not be read whole, so it is never written over
    bool FileBroken = false;
    //! The file's text and its values' serialized form as read, when it was read cleanly
    std::string OriginalText;
    std::string LoadedText;

    ServiceRegistration<GameConfiguration> Registration{this};
};

} // namespace Korvanesh
