#pragma once
#include "Common/ThreadSafe.h"
#include "Script/AngelScriptFwd.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvanesh {

using AngelScript::asIScriptEngine;
using AngelScript::asIScriptFunction;
using AngelScript::asIScriptModule;
using AngelScript::CScriptBuilder;

class ModuleScriptBuilder;
class ResourceFolderListener;
class ScriptArgumentsProviderBridge;
class ScriptRunningSetup;
class ScriptScript;

enum SCRIPTBUILDSTATE : int32_t {
    //! Constructed, nothing added
    SCRIPTBUILDSTATE_EMPTY = 0,
    //! A segment was added since the last build; the next GetModule builds
    SCRIPTBUILDSTATE_READYTOBUILD = 1,
    SCRIPTBUILDSTATE_BUILT = 2,
    //! Adding a segment to the builder or building failed
    SCRIPTBUILDSTATE_FAILED = 3,
    //! The script engine module is gone, or the module was marked invalid; nothing builds again
    SCRIPTBUILDSTATE_DISCARDED = 4
};

//! One piece of a module's source
struct ScriptSourceFileData {
    ScriptSourceFileData(const std::string& sourcefile, int32_t startline,
                         const std::string& sourcecode);

    //! The section name; for files the canonical path with forward slashes
    std::string SourceFile;
    //! The line of SourceFile on which the code starts, counted from 1
    int32_t StartLine;
    std::shared_ptr<std::string> SourceCode;
};

//! A script function that listener metadata names as the receiver of an event
struct ValidListenerData {
    //! Holds a reference to the function
    ValidListenerData(asIScriptFunction* function, const std::string& listenername,
                      const std::string& restofmetadata);
    ValidListenerData(asIScriptFunction* function, const std::string& listenername,
                      const std::string& restofmetadata, const std::string& generictypename);
    ~ValidListenerData();

    ValidListenerData(const ValidListenerData&) = delete;
    ValidListenerData& operator=(const ValidListenerData&) = delete;

    asIScriptFunction* Function;
    //! "Generic" for generic listeners
    std::string ListenerName;
    //! The metadata text after the parsed value
    std::string RestOfMetadata;
    //! The generic event type; absent for standard listeners
    std::optional<std::string> GenericTypeName;
};

//! A named unit of script code: source segments compiled on demand into one script engine module,
//! with include resolution, listener metadata and a rebuild when its source files change
class ScriptModule : public ThreadSafe, public std::enable_shared_from_this<ScriptModule> {
public:
    //! Made by ScriptExecutor::CreateNewModule, which owns it
    ScriptModule(asIScriptEngine* engine, const std::string& name, int id,
                 const std::string& source);
    ~ScriptModule();

    //! Refuses (false) a segment of a source file that has one starting within two lines
    bool AddScriptSegment(std::shared_ptr<ScriptSourceFileData> data);
    bool AddScriptSegment(const std::string& file, int line, const std::string& code);
    //! Adds the whole file as a segment, which a reload reads again; false (logged when reading
    //! fails) when the file cannot be read or a segment of that name exists
    bool AddScriptSegmentFromFile(const std::string& file);

    size_t GetScriptSegmentCount() const { return ScriptSourceSegments.size(); }
    //! Empty when the index is out of range
    std::shared_ptr<ScriptSourceFileData> GetScriptSegment(size_t index) const;

    //! The script engine module, built first when segments were added; null when it cannot be had
    asIScriptModule* GetModule(Lock& guard);
    asIScriptModule* GetModule() {
        Lock guard(Mutex);
        return GetModule(guard);
    }

    //! The global function with the name, or with the declaration when isdeclaration; null when
    //! the module has none. The look-ups of a build are kept until the module builds again.
    //! moduleavailable is false (and the result null) when the module cannot be had.
    asIScriptFunction* GetFunction(Lock& guard, const std::string& entry, bool isdeclaration,
                                   bool& moduleavailable);
    //! GetFunction of the setup's entry. A repeat of the setup's last look-up in this module is
    //! answered from the setup without the module's lock while the module's functions have not
    //! changed since.
    asIScriptFunction* GetEntryFunction(ScriptRunningSetup& setup, bool& moduleavailable);

    //! Takes effect at the next build
    void SetAccessMask(uint32_t newmask) { AccessMask = newmask; }
    void AddAccessRight(uint32_t newaccess) { AccessMask |= newaccess; }
    void SetBuildState(SCRIPTBUILDSTATE newstate) { _SetBuildState(newstate); }
    SCRIPTBUILDSTATE GetBuildState() const { return BuildState; }

    //! Nothing builds again afterwards
    void SetAsInvalid();

    const std::string& GetModuleName() const { return ModuleName; }
    std::string GetName() const { return Name; }
    const std::string& GetSource() const { return Source; }
    int GetID() const { return ID; }

    //! "ScriptModule(id) name, from: source", for log lines
    std::string GetInfoString() const;

    //! A new handle to this module
    std::shared_ptr<ScriptScript> GetScriptInstance();

    //! Asks the current executor to delete this module
    void DeleteThisModule();

    //! Appends every listener of the current build, in key order
    void GetListOfListeners(std::vector<std::shared_ptr<ValidListenerData>>& receiver);
    //! A generic type name finds a generic listener of that type, and the listener name is then
    //! not used
    bool DoesListenersContainSpecificListener(const std::string& listenername,
                                              const std::string* generictype = nullptr);
    //! The listening function's name, empty when there is none
    std::string GetListeningFunctionName(const std::string& listenername,
                                         const std::string* generictype = nullptr);

    //! Keeps the bridge unless the module already has one
    //! \returns true when the bridge was kept
    bool OnAddedToBridge(std::shared_ptr<ScriptArgumentsProviderBridge> bridge);

    //! Logs every global function of the module
    void PrintFunctionsInModule();

    //! Rebuilds the module from its segments, reading the segments that came from files again.
    //! The old code stays in use when the new code does not build.
    bool ReLoadModuleCode();

    //! Drops the script engine module, the builder and the file watches
    void Release();

    //! The canonical path of a script file: relative to the folder, relative to the working
    //! folder (when checkworkdir), or found by name in the script files of the data folder
    //! index. Empty when none exists.
    static std::string ResolvePathToScriptFile(const std::string& inputfile,
                                               const std::string& relativepath,
                                               bool checkworkdir = true);

    //! The builder's include callback; userparam is the module
    static int ScriptModuleIncludeCallback(const char* include, const char* from,
                                           CScriptBuilder* builder, void* userparam);

private:
    struct WatchedFile {
        std::string Path;
        bool Registered = false;
    };

    //! Forgets what points into the current build before its script engine module goes away
    void _DiscardingBuild(Lock& guard);
    //! Sets the state; every change ends the current look-up generation
    void _SetBuildState(SCRIPTBUILDSTATE newstate);
    //! Makes the look-ups noted in setups so far stale
    void _NewLookupGeneration();

    //! Creates a builder with a new script engine module of the name
    std::unique_ptr<ModuleScriptBuilder> _CreateBuilder(const std::string& modulename);
    //! Adds every segment to the builder and builds; false (logged) on failure
    bool _BuildWith(Lock& guard, ModuleScriptBuilder& builder);
    void _BuildModule(Lock& guard);
    bool _ReLoadModuleCode(Lock& guard);
    //! Reads the files of the segments added from files again; false (logged) when one cannot
    //! be read
    bool _ReadSegmentFiles(Lock& guard);
    //! Runs the module's listener for the automatic init or release around a reload, with the
    //! settings of the bridge's provider
    //! \returns whether the call succeeded; nothing when there was nothing to call
    std::optional<bool> _RunAutoCall(Lock& guard, const std::string& listenername, bool forinit);

    //! The module's lock must be held
    void _AddWatchedFile(const std::string& path);
    void _StartMonitoringFiles(Lock& guard);
    void _StopMonitoringFiles(Lock& guard);
    void FileChanged(const std::string& file, ResourceFolderListener& resource);

    void _BuildListenerList(Lock& guard);
    void ProcessMetadata(Lock& guard, asIScriptFunction* function);
    std::shared_ptr<ValidListenerData> _FindListener(Lock& guard, const std::string& listenername,
                                                     const std::string* generictype);

    asIScriptEngine* const ScriptEngine;

    const std::string Name;
    std::string ModuleName;
    const std::string Source;
    const int ID;

    bool ListenersProcessed = false;
    uint32_t AccessMask;
    SCRIPTBUILDSTATE BuildState = SCRIPTBUILDSTATE_EMPTY;

    std::unique_ptr<ModuleScriptBuilder> ScriptBuilder;
    //! ScriptBuilder has built once
    bool BuilderUsed = false;
    std::vector<std::shared_ptr<ScriptSourceFileData>> ScriptSourceSegments;
    //! The segments that AddScriptSegmentFromFile added
    std::vector<std::shared_ptr<ScriptSourceFileData>> FileSegments;
    asIScriptModule* CachedModule = nullptr;
    //! Functions of CachedModule found by name and by declaration
    std::unordered_map<std::string, asIScriptFunction*> FunctionsByName;
    std::unordered_map<std::string, asIScriptFunction*> FunctionsByDeclaration;
    //! Changes, to a number no module had before, whenever a function found in the module may no
    //! longer be what a look-up finds; setups note it with their look-ups
    std::atomic<uint64_t> LookupGeneration;

    //! Keyed by listener name, or "Generic:" + type + ";" for generic listeners
    std::map<std::string, std::shared_ptr<ValidListenerData>> FoundListenerFunctions;

    std::shared_ptr<ScriptArgumentsProviderBridge> ArgsBridge;

    std::vector<int> FileListenerIDs;
    std::vector<WatchedFile> WatchedFiles;
};

} // namespace Korvanesh
