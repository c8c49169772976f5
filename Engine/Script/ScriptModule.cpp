/*
 * Turns source segments into a compiled AngelScript module on demand, finds its functions and
 * listeners, and rebuilds it when its files change. Adding a segment only marks the module ready
 * to build; the next GetModule under the module's lock compiles it and starts the file watches. A
 * generation number, renewed with every state change, lets a setup reuse its last look-up without
 * that lock. A reload compiles the new code beside the old under another name and switches over
 * only once that has worked. Release has to run while the script engine still exists.
 */
#include "Script/ScriptModule.h"

#include "Common/Iterators/StringIterator.h"
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Script/ModuleScriptBuilder.h"
#include "Script/ScriptAccess.h"
#include "Script/ScriptArgumentsProvider.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptScript.h"

#include <angelscript.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! Guards the module name counter and every compile of a module
std::mutex ModuleBuildMutex;
int32_t ModuleNameCounter = 0;

//! The last look-up generation handed to a module
std::atomic<uint64_t> LastLookupGeneration{0};

//! The listener names that function metadata may use
const std::set<std::string, std::less<>> ListenerNames{
    "OnShow",    "OnHide",   "OnListenUpdate", "OnClick",        "OnValueChange",          "OnInit",
    "OnRelease", "OnSubmit", "OnTick",         "OnCloseClicked", "OnListSelectionAccepted"};

// The listeners run around a reload
const std::string AutoInitListener = "OnInit";
// Both names also have to be in ListenerNames, or ProcessMetadata would refuse the functions that
// carry them and a reload would find nothing to run.
const std::string AutoReleaseListener = "OnRelease";

//! The canonical form with forward slashes, empty when the path cannot be resolved
std::string CanonicalGenericPath(const std::filesystem::path& path) {
    // With an error code the call reports a missing file instead of throwing.
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return {};
    return canonical.generic_string();
}

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

//! The path up to and including its last separator, empty when it has none
std::string FolderOf(const std::string& path) {
    // "gui/menu.as" gives "gui/", and "menu.as" gives an empty folder.
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

//! Removes from both ends every byte that is 32 or less as a signed 8-bit number, which takes
//! the bytes 128 to 255 as well
void TrimMetadata(std::string& text) {
    // The cast fixes the sign, which plain char leaves to the platform: byte 195 becomes -61 and
    // is cut just like a space.
    const auto blank = [](char character) { return static_cast<signed char>(character) <= 32; };

    size_t first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    // The end stops at first, so a text of nothing but blanks becomes empty.
    size_t end = text.size();
    while (end > first && blank(text[end - 1]))
        --end;
    text = text.substr(first, end - first);
}

} // namespace

ScriptSourceFileData::ScriptSourceFileData(const std::string& sourcefile, int32_t startline,
                                           const std::string& sourcecode)
    : SourceFile(sourcefile), StartLine(startline),
      SourceCode(std::make_shared<std::string>(sourcecode)) {}

ValidListenerData::ValidListenerData(asIScriptFunction* function, const std::string& listenername,
                                     const std::string& restofmetadata)
    : Function(function), ListenerName(listenername), RestOfMetadata(restofmetadata) {
    Function->AddRef();
}

// Delegates to the other constructor, so that the function's reference is taken exactly once for
// the one Release in the destructor.
ValidListenerData::ValidListenerData(asIScriptFunction* function, const std::string& listenername,
                                     const std::string& restofmetadata,
                                     const std::string& generictypename)
    : ValidListenerData(function, listenername, restofmetadata) {
    GenericTypeName = generictypename;
}

ValidListenerData::~ValidListenerData() {
    Function->Release();
}

ScriptModule::ScriptModule(asIScriptEngine* engine, const std::string& name, int id,
                           const std::string& source)
    : ScriptEngine(engine), Name(name), Source(source), ID(id),
      AccessMask(static_cast<uint32_t>(ScriptAccess::Builtin) |
                 static_cast<uint32_t>(ScriptAccess::DefaultEngine)),
      LookupGeneration(++LastLookupGeneration) {
    {
        std::lock_guard<std::mutex> lock(ModuleBuildMutex);
        // The counter keeps modules of the same source apart in the script engine, which finds and
        // discards them by name: two made from "a.as" could be "a.as_;0" and "a.as_;1".
        ModuleName = Source + "_;" + std::to_string(ModuleNameCounter++);
    }

    ScriptBuilder = _CreateBuilder(ModuleName);
}

// Defaulted here, where ModuleScriptBuilder is a complete type. It does not discard the script
// engine's module; that is the work of Release.
ScriptModule::~ScriptModule() = default;

// The builder keeps a bare pointer to this module for its include callback, so it must not outlive
// the module. ScriptEngine and AccessMask have to be set before this is called.
std::unique_ptr<ModuleScriptBuilder> ScriptModule::_CreateBuilder(const std::string& modulename) {
    auto builder = std::make_unique<ModuleScriptBuilder>();
    builder->StartNewModule(ScriptEngine, modulename.c_str());
    builder->SetIncludeCallback(&ScriptModule::ScriptModuleIncludeCallback, this);
    builder->GetModule()->SetAccessMask(AccessMask);
    return builder;
}

bool ScriptModule::AddScriptSegment(std::shared_ptr<ScriptSourceFileData> data) {
    Lock guard(Mutex);

    for (const auto& segment : ScriptSourceSegments) {
        if (segment->SourceFile == data->SourceFile &&
            std::abs(segment->StartLine - data->StartLine) <= 2)
            return false;
    }

    ScriptSourceSegments.push_back(std::move(data));
    // This holds for a module that is already built as well: the next GetModule compiles it again
    // with the new segment included.
    _SetBuildState(SCRIPTBUILDSTATE_READYTOBUILD);
    return true;
}

bool ScriptModule::AddScriptSegment(const std::string& file, int line, const std::string& code) {
    return AddScriptSegment(std::make_shared<ScriptSourceFileData>(file, line, code));
}

bool ScriptModule::AddScriptSegmentFromFile(const std::string& file) {
    Lock guard(Mutex);

    const std::string canonical = CanonicalGenericPath(file);
    if (canonical.empty())
        return false;

    for (const auto& segment : ScriptSourceSegments) {
        if (segment->SourceFile == file)
            return false;
    }

    // An unreadable file is refused, not added as empty code
    std::string code;
    if (!FileSystem::ReadFileEntirely(canonical, code)) {
        Logger::Log().Error("ScriptModule: AddScriptSegmentFromFile: could not read file: " +
                            canonical + ", " + GetInfoString());
        return false;
    }

    // Both lists share this one segment. When _ReadSegmentFiles gives it new code through
    // FileSegments, the next build sees that code through ScriptSourceSegments.
    auto segment = std::make_shared<ScriptSourceFileData>(canonical, 1, code);
    FileSegments.push_back(segment);
    ScriptSourceSegments.push_back(std::move(segment));
    _SetBuildState(SCRIPTBUILDSTATE_READYTOBUILD);
    return true;
}

std::shared_ptr<ScriptSourceFileData> ScriptModule::GetScriptSegment(size_t index) const {
    if (index >= ScriptSourceSegments.size())
        return nullptr;
    return ScriptSourceSegments[index];
}

// Compiles only in the ready state. A failed build gives null until a new segment or a reload
// changes the state, so broken code is not compiled and logged again at each call. A module
// without segments is returned as it is.
asIScriptModule* ScriptModule::GetModule(Lock& guard) {
    CheckLockHeld(guard);

    switch (BuildState) {
    case SCRIPTBUILDSTATE_READYTOBUILD:
        _BuildModule(guard);
        // Comes after the build because the include callback adds the included files to the watch
        // list while the code is put together. It runs after a failed build too, so that
        // correcting a file can trigger a reload.
        _StartMonitoringFiles(guard);
        if (BuildState != SCRIPTBUILDSTATE_BUILT)
            return nullptr;
        break;
    case SCRIPTBUILDSTATE_FAILED:
    case SCRIPTBUILDSTATE_DISCARDED:
        return nullptr;
    case SCRIPTBUILDSTATE_EMPTY:
    case SCRIPTBUILDSTATE_BUILT:
        break;
    }

    if (CachedModule)
        return CachedModule;

    // The flag keeps this from creating an empty module in place of one that has gone, which is
    // how the loss is noticed.
    CachedModule = ScriptEngine->GetModule(ModuleName.c_str(), asGM_ONLY_IF_EXISTS);
    if (!CachedModule) {
        Logger::Log().Error(
            "ScriptModule: GetModule: module is no longer anywhere to be found in the AS engine");
        _SetBuildState(SCRIPTBUILDSTATE_DISCARDED);
    }

    return CachedModule;
}

// Sets moduleavailable so that the caller can tell a module that cannot be had from a function
// that is not in it; the result is null in both cases.
asIScriptFunction* ScriptModule::GetFunction(Lock& guard, const std::string& entry,
                                             bool isdeclaration, bool& moduleavailable) {
    asIScriptModule* module = GetModule(guard);
    moduleavailable = module != nullptr;
    if (!module)
        return nullptr;

    // Names and declarations are kept apart because "Run" and "void Run()" go to different
    // searches of the script engine. No reference is taken on the functions, so both maps have to
    // be emptied before a build goes away.
    auto& found = isdeclaration ? FunctionsByDeclaration : FunctionsByName;
    if (const auto known = found.find(entry); known != found.end())
        return known->second;

    asIScriptFunction* function = isdeclaration ? module->GetFunctionByDecl(entry.c_str())
                                                : module->GetFunctionByName(entry.c_str());
    // A missing function is looked for again, so that every call reports it
    if (function)
        found.emplace(entry, function);
    return function;
}

asIScriptFunction* ScriptModule::GetEntryFunction(ScriptRunningSetup& setup,
                                                  bool& moduleavailable) {
    ScriptEntryLookup& last = setup.LastLookup;
    // Reuses the answer kept in the setup without taking the lock. The module's address alone
    // would not do, since a new module can get the address of a destroyed one; generations come
    // from one counter for all modules and are not handed out twice.
    if (last.Module == this &&
        last.Generation == LookupGeneration.load(std::memory_order_acquire) &&
        last.IsDeclaration == setup.EntryIsDeclaration && last.Entry == setup.EntryFunction) {
        moduleavailable = true;
        return last.Function;
    }

    Lock guard(Mutex);
    asIScriptFunction* function =
        GetFunction(guard, setup.EntryFunction, setup.EntryIsDeclaration, moduleavailable);
    // Only what a built module found stays until the module changes
    if (function && BuildState == SCRIPTBUILDSTATE_BUILT) {
        last.Module = this;
        // Read after GetFunction, because a build inside that call renews the generation and an
        // earlier value would already be out of date. The lock is held, so a relaxed load is
        // enough.
        last.Generation = LookupGeneration.load(std::memory_order_relaxed);
        last.IsDeclaration = setup.EntryIsDeclaration;
        last.Entry = setup.EntryFunction;
        last.Function = function;
    }
    return function;
}

// Changes of state have to go through here: assigning BuildState directly would leave the
// generation as it was, and setups would go on using functions of the earlier state.
void ScriptModule::_SetBuildState(SCRIPTBUILDSTATE newstate) {
    BuildState = newstate;
    _NewLookupGeneration();
}

void ScriptModule::_NewLookupGeneration() {
    // Takes the next number of the shared counter instead of adding one to its own: with two
    // modules at 4 and 5, a change to the first moves it to 6. The store pairs with the acquiring
    // load in GetEntryFunction.
    LookupGeneration.store(++LastLookupGeneration, std::memory_order_release);
}

// Has to be called before a build's functions go away. It discards nothing itself, but makes the
// look-up maps, the setups' remembered answers and the idle contexts let go of them.
void ScriptModule::_DiscardingBuild(Lock& guard) {
    CheckLockHeld(guard);

    FunctionsByName.clear();
    FunctionsByDeclaration.clear();
    _NewLookupGeneration();

    // Idle contexts of the executor may still be prepared with this build's functions
    ScriptExecutor* executor = ScriptExecutor::Get();
    // There may be no executor, or one that runs another script engine, whose contexts have
    // nothing to do with this module.
    if (executor && executor->GetASEngine() == ScriptEngine)
        executor->UnprepareIdleContexts();
}

// Changes neither the build state nor CachedModule, so a reload can try new code in a second
// builder while the old build stays in use.
bool ScriptModule::_BuildWith(Lock& guard, ModuleScriptBuilder& builder) {
    CheckLockHeld(guard);

    // Set again here so that the build goes by the mask the module has now, not the one it had
    // when the builder was made.
    builder.GetModule()->SetAccessMask(AccessMask);

    for (const auto& segment : ScriptSourceSegments) {
        // 0 means the builder holds a section of that name already, which is fine
        if (builder.AddCheckedSection(segment->SourceFile, *segment->SourceCode,
                                      segment->StartLine - 1) < 0) {
            Logger::Log().Error(
                "ScriptModule: GetModule: failed to build unbuilt module (adding source file '" +
                segment->SourceFile + "' failed), " + GetInfoString());
            return false;
        }
    }

    int result = 0;
    {
        // AngelScript refuses to build while another build runs in the same engine. Each module
        // has a lock of its own, which would not keep two modules from compiling at once. This
        // mutex is taken after the module's lock.
        std::lock_guard<std::mutex> lock(ModuleBuildMutex);
        result = builder.BuildWithFunctionMetadata();
    }

    if (result < 0) {
        Logger::Log().Error("ScriptModule: GetModule: failed to build unbuilt module, " +
                            GetInfoString());
        return false;
    }

    return true;
}

// Ends with the state at built, failed or, without a builder, discarded, so GetModule does not
// find the module still ready to build afterwards.
void ScriptModule::_BuildModule(Lock& guard) {
    // A released module has no builder and never builds again
    if (!ScriptBuilder) {
        _SetBuildState(SCRIPTBUILDSTATE_DISCARDED);
        return;
    }

    // The script engine compiles only the sections added since a module's last build, so a
    // module built before starts over with a new builder for a module of the same name, and
    // every segment is compiled again
    if (BuilderUsed) {
        // The contexts and look-ups let go first, since the new builder starts over the module
        // whose functions they may still refer to.
        _DiscardingBuild(guard);
        CachedModule = nullptr;
        ScriptBuilder = _CreateBuilder(ModuleName);
        ListenersProcessed = false;
        // The entries hold references to functions of the old build; with the flag cleared, the
        // next query scans the new one.
        FoundListenerFunctions.clear();
    }
    // Set before compiling, so that a failed attempt counts too and the next build starts with a
    // fresh builder.
    BuilderUsed = true;

    // Look-ups in the module before it was built found nothing that stays
    FunctionsByName.clear();
    FunctionsByDeclaration.clear();
    if (_BuildWith(guard, *ScriptBuilder)) {
        CachedModule = ScriptBuilder->GetModule();
        _SetBuildState(SCRIPTBUILDSTATE_BUILT);
    } else {
        _SetBuildState(SCRIPTBUILDSTATE_FAILED);
    }
}

// Only changes the state: GetModule then gives null and a reload refuses, while the builder, the
// script engine's module and the file watches stay until Release.
void ScriptModule::SetAsInvalid() {
    Lock guard(Mutex);
    _SetBuildState(SCRIPTBUILDSTATE_DISCARDED);
}

std::string ScriptModule::GetInfoString() const {
    return "ScriptModule(" + std::to_string(ID) + ") " + Name + ", from: " + Source;
}

std::shared_ptr<ScriptScript> ScriptModule::GetScriptInstance() {
    return std::make_shared<ScriptScript>(ID, weak_from_this());
}

void ScriptModule::DeleteThisModule() {
    // The registry may hold the last shared pointer to this module, so the object can be gone when
    // the call returns. A caller that goes on using it needs a shared pointer of its own.
    if (ScriptExecutor* executor = ScriptExecutor::Get())
        executor->DeleteModule(this);
}

// ------------------------------------ //
// Includes
std::string ScriptModule::ResolvePathToScriptFile(const std::string& inputfile,
                                                  const std::string& relativepath,
                                                  bool checkworkdir) {
    // Tried in order: the given folder, the working directory if asked for, then the file index.
    // With "scripts" and "util/math.as" the first try is "scripts/util/math.as". An absolute
    // inputfile replaces the folder when the paths are joined, so it is tried as it stands.
    const std::filesystem::path besidefolder = std::filesystem::path(relativepath) / inputfile;
    if (IsRegularFile(besidefolder))
        return CanonicalGenericPath(besidefolder);

    if (checkworkdir && IsRegularFile(inputfile))
        return CanonicalGenericPath(inputfile);

    FileSystem* index = FileSystem::Get();
    if (!index)
        return {};

    // The index is searched by file name alone; folders written in the include are dropped.
    const size_t separator = inputfile.find_last_of("/\\");
    const std::string filename =
        separator == std::string::npos ? inputfile : inputfile.substr(separator + 1);

    // Splits at the last dot: "menu.part.as" gives the name "menu.part" and the extension "as",
    // while "menu" and "menu." both give "menu" with no extension.
    const size_t dot = filename.find_last_of('.');
    const std::string name = dot == std::string::npos ? filename : filename.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot + 1 == filename.size()
                                      ? std::string()
                                      : filename.substr(dot + 1);

    const std::string found = index->SearchForFile(FILEGROUP_SCRIPT, name, extension, false);
    if (found.empty())
        return {};

    return CanonicalGenericPath(found);
}

int ScriptModule::ScriptModuleIncludeCallback(const char* include, const char* from,
                                              CScriptBuilder* builder, void* userparam) {
    // Runs inside the build, under the lock of the module being built
    auto* module = static_cast<ScriptModule*>(userparam);

    // A resolved path is the canonical path of a file that exists
    const std::string resolved = ResolvePathToScriptFile(include, from, true);
    if (resolved.empty()) {
        Logger::Log().Error(
            std::string(
                "ScriptModule: IncludeCallback: couldn't resolve include (even with full search), "
                "file: ") +
            include + " included in: " + from + ", while compiling " + module->GetInfoString());
        // A negative result tells the script builder that the include failed.
        return -1;
    }

    // Noted before the file's code is added, so a file that turns out to be broken is on the watch
    // list too.
    module->_AddWatchedFile(resolved);
    // Every builder of a module is one of its own
    return static_cast<ModuleScriptBuilder*>(builder)->AddCheckedSectionFromFile(resolved);
}

// ------------------------------------ //
// Listeners
void ScriptModule::GetListOfListeners(std::vector<std::shared_ptr<ValidListenerData>>& receiver) {
    Lock guard(Mutex);

    if (!ListenersProcessed)
        _BuildListenerList(guard);

    // Appends, so what the receiver already holds stays. The entries are shared: one kept by the
    // caller outlives a rebuild, but still refers to the old build's function.
    for (const auto& [key, listener] : FoundListenerFunctions)
        receiver.push_back(listener);
}

bool ScriptModule::DoesListenersContainSpecificListener(const std::string& listenername,
                                                        const std::string* generictype) {
    Lock guard(Mutex);
    return _FindListener(guard, listenername, generictype) != nullptr;
}

std::string ScriptModule::GetListeningFunctionName(const std::string& listenername,
                                                   const std::string* generictype) {
    Lock guard(Mutex);

    const auto listener = _FindListener(guard, listenername, generictype);
    if (!listener)
        return {};
    return listener->Function->GetName();
}

std::shared_ptr<ValidListenerData> ScriptModule::_FindListener(Lock& guard,
                                                               const std::string& listenername,
                                                               const std::string* generictype) {
    if (!ListenersProcessed)
        _BuildListenerList(guard);

    // Without a type the name is the map key itself. With one, listenername is not looked at and
    // only the generic listeners are searched.
    if (!generictype) {
        const auto found = FoundListenerFunctions.find(listenername);
        return found == FoundListenerFunctions.end() ? nullptr : found->second;
    }

    for (const auto& [key, listener] : FoundListenerFunctions) {
        // Keys that start with G are the "Generic:" ones made by ProcessMetadata; the names in
        // ListenerNames all start with O.
        if (!key.empty() && key.front() == 'G' && listener->GenericTypeName == *generictype)
            return listener;
    }
    return nullptr;
}

void ScriptModule::_BuildListenerList(Lock& guard) {
    asIScriptModule* module = GetModule(guard);
    if (!module)
        return;

    for (asUINT i = 0; i < module->GetFunctionCount(); ++i)
        ProcessMetadata(guard, module->GetFunctionByIndex(i));

    // Reached only when there was a module, so after a failed build the next query tries again.
    ListenersProcessed = true;
}

// For @Listener="OnInit" the marker is stepped over, the key reads Listener, and the value OnInit,
// being a known name, becomes the key of the new entry. Metadata with another key is passed over
// without a message.
void ScriptModule::ProcessMetadata(Lock& guard, asIScriptFunction* function) {
    CheckLockHeld(guard);

    const std::vector<std::string> metadata = ScriptBuilder->GetMetadataForFunc(function);
    if (metadata.empty())
        return;

    // Only the first block in front of a declaration is read
    std::string text = metadata.front();
    TrimMetadata(text);
    if (text.empty())
        return;

    if (text.front() != '@') {
        Logger::Log().Warning("ScriptModule: unknown metadata: " + text);
        return;
    }

    StringIterator itr(text);
    itr.MoveToNext();

    const auto key = itr.ReadUntilAssignment(ASSIGNMENT_MARK_EQUALS);
    if (!key || key->empty() || *key != "Listener")
        return;

    const auto quotedvalue = itr.ReadQuotedString(QUOTE_KIND_EITHER);
    // A missing value becomes empty text, which is not a listener name and is therefore logged as
    // invalid below.
    const std::string value = quotedvalue ? *quotedvalue : std::string();

    // Has to be handled before the name check, because "Generic" is not in ListenerNames.
    if (value == "Generic") {
        // Only the quoted text is used; the key written in front of it is not checked.
        const auto type = itr.ReadQuotedString(QUOTE_KIND_EITHER);
        if (!type || type->empty()) {
            Logger::Log().Warning(
                "ScriptModule: ProcessMetadata: Generic listener has no type defined (expected "
                "declaration like \"[@Listener=\"Generic\", @Type=\"ScoreUpdated\"]\"");
            return;
        }

        const auto rest = itr.ReadToEnd();
        // A type of ScoreUpdated gives the key "Generic:ScoreUpdated;". A later function for the
        // same type replaces the earlier one.
        FoundListenerFunctions["Generic:" + *type + ";"] = std::make_shared<ValidListenerData>(
            function, value, rest ? *rest : std::string(), *type);
        return;
    }

    itr.SkipBlanks();

    if (!ListenerNames.contains(value)) {
        Logger::Log().Error("ScriptModule: ProcessMetadata: invalid Listener name, " + value);
        return;
    }

    const auto rest = itr.ReadToEnd();
    // Assigning by key means one function per listener name: the last one in the module's function
    // order wins.
    FoundListenerFunctions[value] =
        std::make_shared<ValidListenerData>(function, value, rest ? *rest : std::string());
}

bool ScriptModule::OnAddedToBridge(std::shared_ptr<ScriptArgumentsProviderBridge> bridge) {
    KORVANESH_ASSERT(bridge->GetModule() == this, "OnAddedToBridge it's not ours!");

    // The first bridge stays and a second is refused. Without a bridge, a reload runs neither the
    // release nor the init listener.
    if (ArgsBridge)
        return false;

    ArgsBridge = std::move(bridge);
    return true;
}

void ScriptModule::PrintFunctionsInModule() {
    Lock guard(Mutex);

    Logger::Log().Info(Name + " instance functions: ");

    // Asking for the module compiles it when it is ready to build, so printing can set off a
    // build.
    if (asIScriptModule* module = GetModule(guard)) {
        for (asUINT i = 0; i < module->GetFunctionCount(); ++i) {
            const asIScriptFunction* function = module->GetFunctionByIndex(i);
            Logger::Log().Write(std::string("> ") + function->GetName() + "(" +
                                function->GetDeclaration(true, false, false) + ")");
        }
    }

    Logger::Log().Write("[END]");
}

// ------------------------------------ //
// Reloading
bool ScriptModule::ReLoadModuleCode() {
    Lock guard(Mutex);
    return _ReLoadModuleCode(guard);
}

// Until the release listener has run, a failure returns false and leaves the old build in place.
// After that the switch is final: a failing init listener is logged, but the reload still counts
// as done.
bool ScriptModule::_ReLoadModuleCode(Lock& guard) {
    if (BuildState == SCRIPTBUILDSTATE_DISCARDED || !ScriptBuilder)
        return false;

    // A module whose last build failed can be reloaded once its file is corrected
    if (!GetModule(guard) && BuildState != SCRIPTBUILDSTATE_FAILED)
        return false;

    Logger::Log().Info("Reloading " + GetInfoString());

    if (!_ReadSegmentFiles(guard))
        return false;

    // The new code builds into a module of its own; the old one stays in use until the new one
    // has built and the release listener has run
    const std::string newname = ModuleName + "R";
    // Each successful reload adds one R, so "a.as_;0" becomes "a.as_;0R" and then "a.as_;0RR", and
    // the new module does not share its name with the one in use.
    auto builder = _CreateBuilder(newname);

    if (!_BuildWith(guard, *builder)) {
        // Frees the name as well, since the next attempt uses the same one as long as ModuleName
        // has not changed.
        ScriptEngine->DiscardModule(newname.c_str());
        return false;
    }

    // An empty result means there was nothing to run, and the reload goes on; only false stops it.
    // After a failed build no listener is found, so corrected code is not held up here.
    if (const auto released = _RunAutoCall(guard, AutoReleaseListener, false)) {
        if (!*released) {
            Logger::Log().Error("ScriptModule: failed to run auto release, skipping reload");
            ScriptEngine->DiscardModule(newname.c_str());
            return false;
        }
        Logger::Log().Info("ScriptModule: ran auto release");
    }

    // Comes before the old module is discarded, while the functions that the idle contexts may be
    // prepared for still exist.
    _DiscardingBuild(guard);
    CachedModule = nullptr;
    if (ScriptEngine->GetModule(ModuleName.c_str(), asGM_ONLY_IF_EXISTS))
        ScriptEngine->DiscardModule(ModuleName.c_str());

    ScriptBuilder = std::move(builder);
    // This builder has compiled once already, so a segment added later has to lead to a new one.
    BuilderUsed = true;
    ModuleName = newname;
    CachedModule = ScriptBuilder->GetModule();
    _SetBuildState(SCRIPTBUILDSTATE_BUILT);

    // Listeners belong to a build: the new code is scanned afresh
    ListenersProcessed = false;
    FoundListenerFunctions.clear();

    // Comes after the new state is set and the list cleared, because the listener is then looked
    // for in the new build.
    if (const auto initialized = _RunAutoCall(guard, AutoInitListener, true)) {
        if (*initialized) {
            Logger::Log().Info("ScriptModule: ran auto init after restore");
        } else {
            Logger::Log().Error("ScriptModule: failed to run auto init after restore");
        }
    }

    return true;
}

bool ScriptModule::_ReadSegmentFiles(Lock& guard) {
    CheckLockHeld(guard);

    // Only segments that came from files are read again; code that was added as text stays as it
    // was given.
    for (const auto& segment : FileSegments) {
        std::string code;
        if (!FileSystem::ReadFileEntirely(segment->SourceFile, code)) {
            Logger::Log().Error("ScriptModule: ReLoadModuleCode: could not read file: " +
                                segment->SourceFile + ", " + GetInfoString());
            return false;
        }
        // Puts a new string in place instead of changing the shared one, so anyone still holding
        // the old text keeps it unchanged.
        segment->SourceCode = std::make_shared<std::string>(std::move(code));
    }

    return true;
}

// Empty when there is no bridge, provider, listener or setup, which callers take as nothing to do.
// Otherwise tells whether the call succeeded; a missing executor counts as a failure.
std::optional<bool> ScriptModule::_RunAutoCall(Lock& guard, const std::string& listenername,
                                               bool forinit) {
    if (!ArgsBridge)
        return std::nullopt;

    ScriptArgumentsProvider* provider = ArgsBridge->GetProvider();
    if (!provider)
        return std::nullopt;

    const auto listener = _FindListener(guard, listenername, nullptr);
    if (!listener)
        return std::nullopt;

    const std::unique_ptr<ScriptRunningSetup> setup =
        forinit ? provider->GetParametersForInit() : provider->GetParametersForRelease();
    if (!setup)
        return std::nullopt;

    ScriptExecutor* executor = ScriptExecutor::Get();
    if (!executor)
        return false;

    // The function is run directly: looking it up through the module would take the module's
    // lock again
    setup->EntryFunction = listener->Function->GetName();
    // shared_from_this needs the module to be owned by a shared pointer, as it is in the
    // executor's registry.
    return executor->RunScript<void>(listener->Function, shared_from_this(), *setup).Status ==
           SCRIPT_CALL_STATUS::Success;
}

void ScriptModule::Release() {
    Lock guard(Mutex);

    if (ArgsBridge)
        ArgsBridge->LeaveModule();

    _StopMonitoringFiles(guard);

    // The listeners' function references go while the script engine still exists
    _DiscardingBuild(guard);
    CachedModule = nullptr;
    FoundListenerFunctions.clear();
    ListenersProcessed = false;

    // Dropping the builder makes a second Release skip this step, and makes later builds and
    // reloads refuse.
    if (ScriptBuilder) {
        ScriptEngine->DiscardModule(ModuleName.c_str());
        ScriptBuilder.reset();
    }
}

// ------------------------------------ //
// File watching
void ScriptModule::_AddWatchedFile(const std::string& path) {
    // Compares the text of the paths. Includes arrive in canonical form, so two spellings of one
    // file give a single entry.
    for (const auto& watched : WatchedFiles) {
        if (watched.Path == path)
            return;
    }
    WatchedFiles.push_back({path, false});
}

void ScriptModule::_StartMonitoringFiles(Lock& guard) {
    CheckLockHeld(guard);

    for (const auto& segment : ScriptSourceSegments)
        _AddWatchedFile(segment->SourceFile);

    // Without a handler the files stay listed but unregistered, and the next build tries again.
    ResourceRefreshHandler* handler = ResourceRefreshHandler::Get();
    if (!handler)
        return;

    // Files of one folder share one watch
    for (size_t i = 0; i < WatchedFiles.size(); ++i) {
        // Files already watched since an earlier build are skipped, so a rebuild adds watches only
        // for new ones.
        if (WatchedFiles[i].Registered)
            continue;

        const std::string folder = FolderOf(WatchedFiles[i].Path);
        std::vector<const std::string*> paths;
        // With gui/a.as, data/b.as and gui/c.as, the first round takes both gui files, the second
        // takes data/b.as, and the third finds its file registered: two watches in all.
        for (size_t j = i; j < WatchedFiles.size(); ++j) {
            if (!WatchedFiles[j].Registered && FolderOf(WatchedFiles[j].Path) == folder) {
                WatchedFiles[j].Registered = true;
                // These pointers lead into WatchedFiles, which must not grow while they are in
                // use.
                paths.push_back(&WatchedFiles[j].Path);
            }
        }

        // The watch may outlive the module; a module that is gone ignores the change
        std::weak_ptr<ScriptModule> self = weak_from_this();
        int id = -1;
        if (handler->ListenForFileChanges(
                paths,
                [self](const std::string& file, ResourceFolderListener& listener) {
                    if (const auto module = self.lock())
                        module->FileChanged(file, listener);
                },
                id))
            FileListenerIDs.push_back(id);
    }
}

void ScriptModule::_StopMonitoringFiles(Lock& guard) {
    CheckLockHeld(guard);

    if (ResourceRefreshHandler* handler = ResourceRefreshHandler::Get()) {
        for (const int id : FileListenerIDs)
            handler->StopListeningForFileChanges(id);
        FileListenerIDs.clear();
    }

    // The registered marks go with the entries, so a later start would set up its watches afresh.
    WatchedFiles.clear();
}

void ScriptModule::FileChanged(const std::string&, ResourceFolderListener& resource) {
    Lock guard(Mutex);

    // An earlier call may have dealt with this change while this one waited for the lock; its
    // marks are then cleared and there is nothing left to do.
    if (!resource.IsAFileStillUpdated())
        return;

    // Clears the marks of all the module's watches, since one reload covers changes in several
    // folders. Done before the reload, so that it does not wipe out a change reported while the
    // code is being built.
    if (ResourceRefreshHandler* handler = ResourceRefreshHandler::Get())
        handler->MarkListenersAsNotUpdated(FileListenerIDs);

    if (!_ReLoadModuleCode(guard)) {
        Logger::Log().Error("ScriptModule: FileChanged: failed to reload the module, " +
                            GetInfoString());
    }
}

} // namespace Korvanesh
