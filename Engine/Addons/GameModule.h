#pragma once
#include "Common/ReferenceCounted.h"
#include "Script/EventableScriptObject.h"

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Korvanesh {

class GameModuleLoader;

//! A named unit of game script code, described by a game-module file (extension "korgm"): an
//! object file with an optional top-level "Version" and one object, named after the module, with
//! - a "properties" list, whose optional "ExtraAccess" names script access rights to add
//!   ("FullFileSystem", joined with '+')
//! - a "sourcefiles" text block: the module's script files, compiled in order
//! - an optional "export" text block: script files that every importing module compiles too
//! - an optional "import" text block: the names of the game modules this one imports
//!
//! Script files are found next to the module file, then from the working folder, then by name
//! in the script files of the data folder index.
//!
//! The module's script functions that carry listener metadata receive the engine events and
//! generic events they name; they are called with the module and the event and return an int.
//! Only GameModuleLoader makes modules; they are held through boost::intrusive_ptr.
class GameModule : public ReferenceCounted, public EventableScriptObject {
    friend GameModuleLoader;

public:
    //! Releases the imports and the script, and tells the loader. The script's "OnRelease"
    //! listener, when it runs from here, gets a null module.
    ~GameModule() override;

    const std::string& GetName() const { return Name; }
    const std::vector<std::string>& GetExportFiles() const { return ExportFiles; }
    //! True from the start of Init until it succeeds
    bool IsInitializing() const { return Initializing; }
    //! The module's script, whose built module runs the module's functions; empty before Init
    //! and after ReleaseScript
    std::shared_ptr<ScriptScript> GetScript() const { return Script; }

    //! "GameModule(name)  owned by: owner." or, when full, "GameModule(name vVersion)  owned by:
    //! owner, loaded from file: file."
    std::string GetDescription(bool full = false) const;

    //! Runs the script's "OnRelease" listener and gives the script module back. Must run while
    //! the script executor exists; later calls do nothing.
    void ReleaseScript();

protected:
    //! Reads and checks the module file; the requester becomes the owner name
    //! \exception InvalidArgument with the reason when the file is refused
    GameModule(const std::string& file, const std::string& ownername, GameModuleLoader* loader);

    //! Loads the imports through the loader, builds the script module from the source files and
    //! the imports' exports, registers the listeners and runs the script's "OnInit" listener
    //! \returns false, after logging why, when an import fails or the script does not build
    [[nodiscard]] bool Init();

    //! Runs the setup's entry function with this module and the event
    ScriptCallResult<int> _DoCallWithParams(ScriptRunningSetup& setup, Event* event,
                                            GenericEvent* generic) override;

private:
    //! The loader is going away: this module no longer reports to it
    void _DetachFromLoader() { Loader = nullptr; }

    uint32_t ExtraAccess = 0;
    const std::string OwnerName;
    std::string LoadedFromFile;
    std::string Name;
    std::string Version;
    std::vector<std::string> SourceFiles;
    std::vector<std::string> ImportNames;
    std::vector<std::string> ExportFiles;
    std::atomic<GameModuleLoader*> Loader;
    std::atomic<bool> Initializing = false;
    std::atomic<bool> Destroying = false;
    //! In import order
    std::vector<boost::intrusive_ptr<GameModule>> ImportedModules;
};

} // namespace Korvanesh
