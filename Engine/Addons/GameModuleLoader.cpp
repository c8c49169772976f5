/*
 * Finds the module files in the data folder index, maps each module name to its path and loads
 * modules on request. Init has to fill that map before Load can find anything. The loader keeps
 * plain pointers, not references: a module ends when its last holder lets go, reports through
 * ReportDestruction, and is read from its file again at the next Load. One mutex guards all the
 * maps and is taken again on the same thread, since loading a module loads its imports and a
 * failed one reports its end from inside Load.
 */
#include "Addons/GameModuleLoader.h"

#include "Addons/GameModule.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"
#include "ObjectFiles/ObjectFileProcessor.h"

#include <algorithm>
#include <vector>

namespace Korvanesh {

GameModuleLoader::~GameModuleLoader() {
    RecursiveLock guard(Mutex);

    // Held here so that none of them can finish dying while its link is cut
    std::vector<boost::intrusive_ptr<GameModule>> alive;
    // TryAddRef fails for a module whose count has already reached zero. Such a module stays in
    // LiveModules and is waited for below.
    for (GameModule* module : LiveModules) {
        if (module->TryAddRef()) {
            alive.emplace_back(module, false);
            module->_DetachFromLoader();
        }
    }
    // Detached modules will not report any more, so leaving them in the set would make the wait
    // below endless.
    for (const auto& module : alive)
        LiveModules.erase(module.get());

    // Entries of modules that have ended are null and are passed over.
    for (const auto& [name, module] : LoadedModules) {
        const bool stillheld =
            std::any_of(alive.begin(), alive.end(),
                        [target = module](const auto& held) { return held.get() == target; });
        if (module && stillheld) {
            Logger::Log().Error("GameModuleLoader: module \"" + name +
                                "\" still has outside references. It won't be unloaded!");
        }
    }

    // The modules left are being destroyed on other threads and still report here
    ModuleReported.wait(guard, [this] { return LiveModules.empty(); });
    // Letting go of the references can run a whole module destructor, with its script's release
    // listener, so the mutex is not held for it.
    guard.unlock();

    // The modules are left to their holders; any whose last holder let go meanwhile ends here
    alive.clear();
}

void GameModuleLoader::Init() {
    RecursiveLock guard(Mutex);

    FileSystem* index = FileSystem::Get();
    KORVANESH_ASSERT(index, "GameModuleLoader: Init: the data folder has not been indexed");

    const FileSystem::FileList files =
        index->FindAllMatchingFiles(FILEGROUP_SCRIPT, ".*", "korgm", false);

    Logger::Log().Info("GameModuleLoader: detected following module files: ");

    for (const auto& file : files) {
        const std::string& path = file->RelativePath;

        std::string name;
        std::string error;
        // An invalid file is logged and skipped; the others are still registered.
        if (!_ReadModuleNameFromFile(path, name, error)) {
            Logger::Log().Info("\t" + path + " which is invalid: " + error);
            continue;
        }

        Logger::Log().Info("\t" + path + " which contains module \"" + name + "\"");

        // emplace leaves an existing entry alone, so the first path found for a name stays in use
        // and a later duplicate is only logged.
        const auto [entry, added] = ModuleNameToPath.emplace(name, path);
        if (!added) {
            Logger::Log().Error("GameModuleLoader: detected duplicate module name \"" + name +
                                "\" at path: " + path +
                                " earlier version was loaded from path: " + entry->second);
        }
    }
}

// A name without an entry is loaded for the first time, a living module is shared, and a null
// entry or a dying module leads to a fresh load. Failures to load leave as NotFound, with the
// inner reason added to the text.
boost::intrusive_ptr<GameModule> GameModuleLoader::Load(const std::string& modulename,
                                                        const char* requester) {
    const std::string owner = requester ? requester : "";
    // Held through the whole load, the module's Init included, so other threads wait and don't see
    // a half-loaded module.
    RecursiveLock guard(Mutex);

    const auto loaded = LoadedModules.find(modulename);
    const auto path = ModuleNameToPath.find(modulename);

    if (loaded == LoadedModules.end()) {
        if (path == ModuleNameToPath.end()) {
            Logger::Log().Error("GameModuleLoader: module with name doesn't exist: " + modulename);
            throw NotFound("no module found with name (hint: remove extension): " + modulename);
        }

        try {
            return _CreateAndInitModule(path->second, owner);
        } catch (const NotFound& e) {
            throw NotFound("module failed initial loading: " + modulename +
                           " from path: " + path->second + ", inner exception: " + e.what());
        }
    }

    if (GameModule* module = loaded->second) {
        // A module whose last reference is already gone is not handed out: it is waiting here
        // to report its destruction, and the module is loaded again in its place
        if (module->TryAddRef()) {
            // Takes over the reference that TryAddRef just added, and gives it back if the
            // circular check below throws.
            boost::intrusive_ptr<GameModule> shared(module, false);

            if (module->IsInitializing()) {
                Logger::Log().Error(
                    "GameModuleLoader: Load: circular dependency detected, module: " + modulename +
                    " is being loaded by: " + owner +
                    ", but it is still currently initializing, returning null");
                throw NotFound("circular loading detected");
            }
            return shared;
        }

        // Remembered so that the old module's late report, which no longer matches the entry, is
        // not logged as an error.
        ReplacedDyingModules.insert(module);
    }

    // LoadedModules uses the name read when the module was constructed, the path map the name read
    // in Init. If the file was renamed inside between the two, a loaded name has no path.
    if (path == ModuleNameToPath.end()) {
        Logger::Log().Warning("GameModuleLoader: no path found for now unloaded module: " +
                              modulename);
        throw NotFound("unknown path for unloaded module: " + modulename);
    }

    Logger::Log().Info("GameModuleLoader: reloading unloaded module");
    try {
        return _CreateAndInitModule(path->second, owner);
    } catch (const NotFound& e) {
        throw NotFound("module file no longer exists: " + modulename +
                       " from path: " + path->second + ", inner exception: " + e.what());
    }
}

void GameModuleLoader::ReportDestruction(GameModule& module) {
    RecursiveLock guard(Mutex);

    // Both sets forget the address at once, as a later module may be allocated at the same place.
    LiveModules.erase(&module);
    const bool replaced = ReplacedDyingModules.erase(&module) > 0;
    // Wakes the loader's destructor, which waits until LiveModules is empty.
    ModuleReported.notify_all();

    const auto entry = LoadedModules.find(module.GetName());
    if (entry != LoadedModules.end() && entry->second == &module) {
        // Set to null rather than erased, so the next Load knows that the module was loaded before
        // and takes the reload path.
        entry->second = nullptr;
        return;
    }

    // The entry already belongs to the replacement, so there is nothing to update.
    if (replaced)
        return;

    if (entry == LoadedModules.end()) {
        Logger::Log().Warning("GameModuleLoader: unknown module reported destruction: " +
                              module.GetName());
        return;
    }

    Logger::Log().Error("GameModuleLoader: module with mismatching name and address reported "
                        "destruction: " +
                        module.GetName() + ". Is there a module with duplicate name?");
}

bool GameModuleLoader::_ReadModuleNameFromFile(const std::string& file, std::string& name,
                                               std::string& error) {
    const std::unique_ptr<ObjectFile> parsed =
        ObjectFileProcessor::ProcessObjectFile(file, &Logger::Log());
    if (!parsed) {
        error = "file has invalid syntax";
        return false;
    }

    if (parsed->GetTotalObjectCount() != 1) {
        error = "file doesn't contain just one object";
        return false;
    }

    // An empty name is refused because the name is the key for every later lookup.
    name = parsed->GetObjectFromIndex(0)->GetName();
    if (name.empty()) {
        error = "module object doesn't have a name";
        return false;
    }
    return true;
}

boost::intrusive_ptr<GameModule> GameModuleLoader::_CreateAndInitModule(const std::string& path,
                                                                        const std::string& owner) {
    // Stands outside the try, so its message is not wrapped a second time.
    if (!FileSystem::FileExists(path))
        throw NotFound("file doesn't exist: " + path);

    // An Exception from the constructor or a failed Init leaves as NotFound, the type that Load
    // and GameModule::Init catch.
    try {
        boost::intrusive_ptr<GameModule> module(new GameModule(path, owner, this), false);
        // Both entries are made before Init, so that a circular import finds this module and a
        // failed Init can report its end against them.
        LiveModules.insert(module.get());
        LoadedModules[module->GetName()] = module.get();

        if (!module->Init())
            throw Exception("module Init failed");

        return module;
    } catch (const Exception& e) {
        // A module that failed its Init is destroyed on the way here and has reported already
        throw NotFound(std::string("Module failed to load due to exception: ") + e.what());
    }
}

} // namespace Korvanesh
