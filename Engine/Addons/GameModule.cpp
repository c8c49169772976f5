/*
 * Turns a module description file into a running script module and sends engine events to it. The
 * constructor only reads and checks the file, throwing when it is unusable; Init then loads the
 * imports through the loader, gathers the module's own sources and the imports' exported files
 * into one script module, registers its listeners and sends the init event. Script calls go
 * through _DoCallWithParams, which passes the module along with the event. ReleaseScript sends the
 * release event before it lets the script go, and the destructor calls it if nobody did so
 * earlier.
 */
#include "Addons/GameModule.h"

#include "Addons/GameModuleLoader.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Handlers/IDFactory.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Script/ScriptAccess.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"

#include <filesystem>

namespace Korvanesh {
namespace {

const std::string NoSourceFiles = "At least one source file expected in sourcefiles (even if "
                                  "this module only consists of public definitions)";

//! The folder part of the path, up to and including its last separator; empty without one
std::string FolderOf(const std::string& path) {
    // Both kinds of separator count on every platform: "mods/cells/a.korgm" gives "mods/cells/",
    // while "a.korgm" gives an empty folder.
    const size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return {};
    return std::filesystem::path(path.substr(0, separator + 1)).generic_string();
}

//! Calls the function for each non-empty line of the block
template <class Function>
void ForEachLine(const ObjectFileTextBlock* block, Function function) {
    // The export and import blocks are optional, so a null block counts as one without lines.
    if (!block)
        return;
    for (size_t i = 0; i < block->GetLineCount(); ++i) {
        const std::string& line = block->GetLine(i);
        if (!line.empty())
            function(line);
    }
}

} // namespace

// A throw from here means that ~GameModule does not run. The loader lists a module only after its
// construction, so a refused file leaves nothing to report or undo there.
GameModule::GameModule(const std::string& file, const std::string& ownername,
                       GameModuleLoader* loader)
    : EventableScriptObject(nullptr), OwnerName(ownername), Loader(loader) {
    std::error_code error;
    // With the error code argument, a failed file query returns false instead of throwing a
    // filesystem exception, so it too ends as InvalidArgument.
    if (!std::filesystem::is_regular_file(file, error))
        throw InvalidArgument("File doesn't exist '" + file + "'");
    LoadedFromFile = file;

    const std::unique_ptr<ObjectFile> parsed =
        ObjectFileProcessor::ProcessObjectFile(file, &Logger::Log());
    if (!parsed)
        throw InvalidArgument("File is invalid");

    // Exactly one object is required, which also makes index 0 below valid.
    if (parsed->GetTotalObjectCount() != 1) {
        throw InvalidArgument(
            "File contains invalid number of objects, single GameModule expected");
    }

    parsed->GetVariables()->GetStringOrDefault("Version", Version, "-1", &Logger::Log(),
                                               "GameModule:");

    const ObjectFileObject* object = parsed->GetObjectFromIndex(0);
    Name = object->GetName();

    ObjectFileList* properties = object->GetListWithName("properties");
    const ObjectFileTextBlock* sources = object->GetTextBlockWithName("sourcefiles");
    const ObjectFileTextBlock* exports = object->GetTextBlockWithName("export");
    const ObjectFileTextBlock* imports = object->GetTextBlockWithName("import");

    if (!properties || !sources) {
        throw InvalidArgument(
            "File contains invalid GameModule, properties or sourcefiles not found");
    }
    if (sources->GetLineCount() == 0)
        throw InvalidArgument(NoSourceFiles);

    const std::string folder = FolderOf(LoadedFromFile);

    // Appends in the order of the block and stops at the first file that can't be found, so a
    // module never starts with part of its files.
    const auto resolveFiles = [&](const ObjectFileTextBlock* block, const std::string& kind,
                                  std::vector<std::string>& files) {
        ForEachLine(block, [&](const std::string& line) {
            const std::string resolved = ScriptModule::ResolvePathToScriptFile(line, folder, true);
            if (resolved.empty()) {
                throw InvalidArgument("GameModule(" + LoadedFromFile + ") can't find " + kind +
                                      " file: " + line);
            }
            files.push_back(resolved);
        });
    };
    resolveFiles(sources, "source", SourceFiles);
    resolveFiles(exports, "exported", ExportFiles);

    // Without this property ExtraAccess stays 0, and Init then adds no right.
    if (const NamedVariableList* access =
            properties->GetVariables().GetValueDirectRaw("ExtraAccess")) {
        const std::string invalid =
            "GameModule(" + LoadedFromFile + ") has an invalid value for property 'ExtraAccess': ";

        const VariableBlock* value = access->GetValueDirect();
        if (access->GetVariableCount() != 1 || !value || !value->IsConvertibleToString())
            throw InvalidArgument(invalid + "not string");

        // Caught only to put the module file and the property name in front of the parser's
        // reason.
        try {
            ExtraAccess = ParseScriptAccess(value->ConvertToString());
        } catch (const InvalidArgument& e) {
            throw InvalidArgument(invalid + e.what());
        }
    }

    // Only the names are kept here. Loading waits for Init, when the loader has already listed
    // this module and can recognise an import that leads back to it.
    ForEachLine(imports, [&](const std::string& line) { ImportNames.push_back(line); });

    // A block of empty lines only
    if (SourceFiles.empty())
        throw InvalidArgument(NoSourceFiles);
}

GameModule::~GameModule() {
    // From here on scripts no longer get this module: a handle they were given would drop the
    // count to zero again when they let it go
    Destroying = true;

    // Drops this module's references to its imports; an import without another holder ends here.
    ImportedModules.clear();
    ReleaseScript();
    UnRegisterAllEvents();

    // Loader is atomic and is read once, so the check and the call use the same pointer. It is
    // null once the loader has detached this module.
    if (GameModuleLoader* loader = Loader)
        loader->ReportDestruction(*this);
}

bool GameModule::Init() {
    // Set before any import is loaded, so that a cycle is caught. If A imports B and B imports A,
    // B's request for A finds this flag set and gets NotFound; B's Init fails, and so A's does
    // too.
    Initializing = true;

    if (!ImportNames.empty()) {
        const std::string description = GetDescription(true);
        GameModuleLoader* loader = Loader;

        for (const std::string& name : ImportNames) {
            try {
                // The stored reference keeps the import alive as long as this module needs it; the
                // loader itself holds only plain pointers.
                ImportedModules.push_back(loader->Load(name, description.c_str()));
            } catch (const NotFound& e) {
                Logger::Log().Error("GameModule: Init: module \"" + name +
                                    "\" could not be loaded by: " + description + ", exception:");
                e.PrintToLog();
                return false;
            }
        }
    }

    KORVANESH_ASSERT(!Script, "GameModule may not already have Script instance created");

    ScriptExecutor* executor = ScriptExecutor::Get();
    IDFactory* ids = IDFactory::Get();
    KORVANESH_ASSERT(executor && ids, "GameModule: Init: needs the script executor and IDFactory");

    // The same id goes to the script object and to the executor's module, so ReleaseScript can
    // later name the module to delete.
    const int id = ids->ProduceID();
    Script = std::make_shared<ScriptScript>(
        id, executor->CreateNewModule("GameModule(" + Name + ") ScriptModule", LoadedFromFile, id));
    const std::shared_ptr<ScriptModule> module = Script->GetModuleSafe();

    // Files the module refuses (added already) are passed over
    for (const std::string& file : SourceFiles)
        module->AddScriptSegmentFromFile(file);

    // Exported files are compiled into this module as well, after its own sources. Only direct
    // imports count: what an import itself imports is not passed on.
    for (const auto& imported : ImportedModules) {
        if (imported->GetExportFiles().empty()) {
            Logger::Log().Warning("GameModule: Init: imported module \"" + imported->GetName() +
                                  "\" doesn't specify any exports");
            continue;
        }
        for (const std::string& file : imported->GetExportFiles())
            module->AddScriptSegmentFromFile(file);
    }

    // The rights are added before the listeners are read and the build result is checked below.
    if (ExtraAccess != 0)
        module->AddAccessRight(ExtraAccess);

    std::vector<std::shared_ptr<ValidListenerData>> listeners;
    module->GetListOfListeners(listeners);

    if (!module->GetModule()) {
        Logger::Log().Error("GameModule: Init: failed to build AngelScript module");
        return false;
    }

    RegisterStandardScriptEvents(listeners);

    // This loop only warns: a listener whose name matches no event type does not stop the module
    // from loading. Listeners with a generic type name are passed over, as their name need not be
    // an engine event.
    for (const auto& listener : listeners) {
        if (listener->GenericTypeName && !listener->GenericTypeName->empty())
            continue;

        if (ResolveStringToType(listener->ListenerName) == EVENT_TYPE{} &&
            GetCommonEventType(listener->ListenerName) == EVENT_TYPE{}) {
            Logger::Log().Warning("GameModule: unknown event type " + listener->ListenerName +
                                  ", did you intent to use Generic type?");
        }
    }

    // The false makes the pointer take over the reference the new event starts with; adding
    // another would keep the event from ever being freed.
    const boost::intrusive_ptr<Event> init(new Event(EVENT_TYPE_INIT, nullptr), false);
    OnEvent(init.get());

    // Cleared only after the init event, so a request to the loader for this module from within
    // its init listener is still refused as circular.
    Initializing = false;
    return true;
}

// A file without a version shows the default, as in "GameModule(cells v-1)".
std::string GameModule::GetDescription(bool full) const {
    return "GameModule(" + Name + (full ? " v" + Version + ") " : ") ") +
           " owned by: " + OwnerName + (full ? ", loaded from file: " + LoadedFromFile + "." : ".");
}

void GameModule::ReleaseScript() {
    if (!Script)
        return;

    // Sent while Script is still set, because _DoCallWithParams takes the script module from it.
    const boost::intrusive_ptr<Event> release(new Event(EVENT_TYPE_RELEASE, nullptr), false);
    OnEvent(release.get());

    // The id has to be read before the reset. The reset comes before the delete request so that
    // this object's own hold on the script is gone when the executor looks for outside references.
    const int id = Script->GetModuleID();
    Script.reset();

    if (ScriptExecutor* executor = ScriptExecutor::Get())
        executor->DeleteModuleIfNoExternalReferences(id);
}

ScriptCallResult<int> GameModule::_DoCallWithParams(ScriptRunningSetup& setup, Event* event,
                                                    GenericEvent* generic) {
    // Without a script the executor is given a null module; without an executor the result is an
    // empty one.
    const std::shared_ptr<ScriptModule> module = Script ? Script->GetModuleSafe() : nullptr;
    ScriptExecutor* executor = ScriptExecutor::Get();
    if (!executor)
        return {};

    GameModule* self = Destroying ? nullptr : this;
    // The engine event wins if both are given; the generic event is used only when event is null.
    if (event)
        return executor->RunScript<int>(module, setup, self, event);
    return executor->RunScript<int>(module, setup, self, generic);
}

} // namespace Korvanesh
