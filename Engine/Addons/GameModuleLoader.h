#pragma once
#include "Common/ThreadSafe.h"

#include <boost/intrusive_ptr.hpp>

#include <condition_variable>
#include <map>
#include <set>
#include <string>

namespace Korvanesh {

class GameModule;

//! Finds the game-module files ("korgm") among the script files of the data folder index and
//! loads game modules by name: a module that is alive is shared, one that is not is created, and
//! one that was loaded before and has since been destroyed is created again from its file.
//!
//! The loader does not own its modules; each module reports its destruction. A load holds the
//! loader's lock for the whole import tree, so loads from different threads run one after the
//! other, and a load that would close a cycle of imports is refused.
class GameModuleLoader : public ThreadSafeRecursive {
public:
    GameModuleLoader() = default;
    //! Modules still alive stop reporting to this loader (those still named are logged as
    //! having outside references); a module whose last reference is going on another thread is
    //! waited for
    ~GameModuleLoader();

    GameModuleLoader(const GameModuleLoader&) = delete;
    GameModuleLoader& operator=(const GameModuleLoader&) = delete;

    //! Reads the module name of every module file in the script group of the data folder index,
    //! which must exist. The first file found for a name keeps it.
    void Init();

    //! The module of the name; requester (null reads as empty) becomes the owner name of a
    //! module made now
    //! \exception NotFound telling the first cause when the module cannot be had
    boost::intrusive_ptr<GameModule> Load(const std::string& modulename, const char* requester);

    //! Called by a module's destructor
    void ReportDestruction(GameModule& module);

private:
    //! \returns false with the reason in error when the file is not a module file
    bool _ReadModuleNameFromFile(const std::string& file, std::string& name, std::string& error);
    //! Makes the module, names it in LoadedModules and initialises it
    //! \exception NotFound when the file is missing or the module fails
    boost::intrusive_ptr<GameModule> _CreateAndInitModule(const std::string& path,
                                                          const std::string& owner);

    std::map<std::string, std::string> ModuleNameToPath;
    //! Null once the named module was destroyed; the entry stays
    std::map<std::string, GameModule*> LoadedModules;

    //! Every module made by this loader that has not reported its destruction
    std::set<GameModule*> LiveModules;
    //! Modules whose last reference went while a load replaced them; their late report is
    //! expected and logs nothing
    std::set<GameModule*> ReplacedDyingModules;
    //! Signalled when a module reports its destruction
    std::condition_variable_any ModuleReported;
};

} // namespace Korvanesh
