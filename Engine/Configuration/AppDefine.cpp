/*
 * Builds the application definition from three configuration files and keeps it for the engine to
 * query. GenerateAppdefine drives the start: it loads the engine values, fills gaps with defaults,
 * writes them back where that is possible, then initialises the game and key configurations in
 * that order. StoreWindowDetails later turns the engine values into the window settings, so it
 * gives useful results only once those values are loaded. The two configurations are owned here
 * and go through Release before they are destroyed, both on destruction and when in-memory ones
 * replace them.
 */
#include "Configuration/AppDefine.h"

#include "Configuration/ConfigurationFile.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Handlers/FileSystem.h"

#include <iostream>

namespace Korvanesh {
namespace {

//! Adds the key with the default when it has no value that converts to T
template <class T>
bool AddIfMissing(NamedVars& variables, const std::string& name, const T& defaultvalue) {
    // A value that is present but does not convert to T counts as needing the default, so a Width
    // that holds a word is treated like a missing Width.
    if (!variables.NeedsDefault<T>(name))
        return false;
    variables.Add(std::make_shared<NamedVariableList>(
        name, new VariableBlock(new DataBlock<T>(defaultvalue))));
    return true;
}

} // namespace

// ------------------------------------ //
// WindowDataDetails

WindowDataDetails::WindowDataDetails(const std::string& title, int32_t width, int32_t height,
                                     const std::string& fullscreen, bool vsync, bool usegamma,
                                     int32_t displaynumber, int32_t fsaa, bool, HICON icon,
                                     KorvaneshApplication*)
    : Icon(icon), Title(title), Height(height), Width(width), FullScreen(fullscreen), Vsync(vsync),
      UseGamma(usegamma), DisplayNumber(displaynumber), FSAA(fsaa) {}

// ------------------------------------ //
// AppDef

AppDef::AppDef(const bool& isdefault) : ConfigurationValues(new NamedVars(), false) {
    // Registering in the constructor makes the object reachable through GetDefault before its
    // values are loaded.
    if (isdefault)
        Registration.Register(this);
}

AppDef::~AppDef() {
    _ReleaseConfigurations();
}

// Null pointers are skipped and released ones are reset, so this works on a half-built definition
// and a second call does nothing.
void AppDef::_ReleaseConfigurations() {
    if (_GameConfiguration) {
        _GameConfiguration->Release();
        _GameConfiguration.reset();
    }
    if (_KeyConfiguration) {
        _KeyConfiguration->Release();
        _KeyConfiguration.reset();
    }
}

AppDef* AppDef::GetDefault() {
    return Services::Get<AppDef>();
}

AppDef* AppDef::GenerateAppdefine(const std::string& engineconfigfile,
                                  const std::string& gameconfigfile,
                                  const std::string& keyconfigfile,
                                  const GameConfiguration::FillCallback& gameconfigcallback,
                                  const KeyConfiguration::FillCallback& keyconfigcallback) {
    // Held in a unique_ptr so that each early return of null destroys the definition, which also
    // releases any configuration created by then.
    auto definition = std::make_unique<AppDef>(true);

    Logger* log = Logger::Get();
    if (!log) {
        // With no logger to report to, standard output is the one channel left.
        std::cout << "Error: main log hasn't been created before AppDef: GenerateAppdefine"
                  << std::endl;
        return nullptr;
    }

    NamedVars& values = *definition->ConfigurationValues;
    // Receives the file's text as read, which the LOADED case needs to add keys without rewriting
    // the user's lines.
    FileContent read;
    switch (LoadConfigurationFile(values, engineconfigfile, &read)) {
    case CONFIGURATION_FILE::MISSING:
        // With no file there are no user lines to preserve, so the whole file is written from the
        // values. A failed write is logged only, and the defaults stay in use in memory.
        definition->FillDefaultEngineConf(values);
        if (!FileSystem::ReplaceFileSafely(values.Serialize(""), engineconfigfile)) {
            log->Error("AppDef: failed to write default engine config to file: " +
                       engineconfigfile);
        }
        break;
    case CONFIGURATION_FILE::LOADED:
        definition->_AmendEngineConfiguration(values, engineconfigfile, read.Bytes);
        break;
    case CONFIGURATION_FILE::BROKEN:
        // The user's file is kept for them to mend
        definition->FillDefaultEngineConf(values);
        log->Error("AppDef: engine config file could not be read, leaving it unchanged and "
                   "using default values for what is missing: " +
                   engineconfigfile);
        break;
    }

    definition->_GameConfiguration = std::make_unique<GameConfiguration>(gameconfigfile);
    // A game or key configuration that fails to initialise ends the start with null, unlike a
    // problem with the engine file, which defaults can cover.
    if (!definition->_GameConfiguration->Init(gameconfigcallback))
        return nullptr;

    definition->_KeyConfiguration = std::make_unique<KeyConfiguration>(keyconfigfile);
    if (!definition->_KeyConfiguration->Init(keyconfigcallback))
        return nullptr;

    // Ownership passes to the caller here, who has to delete the object.
    return definition.release();
}

void AppDef::_AmendEngineConfiguration(NamedVars& values, const std::string& file,
                                       const std::string& original) {
    // A file that read cleanly holds only names that can be written back
    const std::string loaded = values.Serialize("");
    // Changes values in place, so the snapshot above has to be taken first. When nothing was added
    // the file is not touched.
    if (!FillDefaultEngineConf(values))
        return;

    std::string reason;
    // The texts before and after the fill show which keys are new. If the file sets only a valid
    // Width of 1920, that stays and the other nine keys are the difference.
    const std::optional<std::string> amended =
        AmendConfigurationText(original, loaded, values.Serialize(""), reason);
    if (!amended) {
        // Written from the values alone, the file would lose the user's comments and order
        Logger::Log().Warning("AppDef: the engine config file cannot be amended in place (" +
                              reason +
                              "), leaving it as it is and using default values for "
                              "what it lacks: " +
                              file);
        return;
    }
    if (!FileSystem::ReplaceFileSafely(*amended, file))
        Logger::Log().Error("AppDef: failed to write amended engine config to file: " + file);
}

bool AppDef::FillDefaultEngineConf(NamedVars& variables) {
    // The |= operator evaluates its right side every time, so each key is checked even after one
    // was added. With || the first addition would skip all the keys below it.
    bool added = false;
    added |= AddIfMissing<int>(variables, "Vsync", 0);
    added |= AddIfMissing<int>(variables, "UseGamma", 1);
    added |= AddIfMissing<int>(variables, "OgreBoreMe", 0);
    added |= AddIfMissing<int>(variables, "FSAA", 4);
    added |= AddIfMissing<std::string>(variables, "FullScreen", "no");
    added |= AddIfMissing<int>(variables, "DisplayNumber", 0);
    added |= AddIfMissing<int>(variables, "Width", 1280);
    added |= AddIfMissing<int>(variables, "Height", 720);
    added |= AddIfMissing<int>(variables, "MaxFPS", 120);
    added |= AddIfMissing<std::string>(variables, "AudioDevice", "default");
    return added;
}

void AppDef::StoreWindowDetails(const std::string& title, const bool& flag, HICON icon,
                                KorvaneshApplication* application) {
    // Read through a const reference: fallbacks used here go into the window details and are not
    // stored back in the configuration.
    const NamedVars& values = *ConfigurationValues;
    LErrorReporter* log = &Logger::Log();
    const std::string prefix = "Create window: ";

    int width = 0;
    int height = 0;
    std::string fullscreen;
    int fsaa = 0;
    int displaynumber = 0;
    bool vsync = false;
    bool usegamma = false;
    values.LoadIntOrDefault("Width", width, 1280, log, prefix);
    values.LoadIntOrDefault("Height", height, 720, log, prefix);
    values.GetStringOrDefault("FullScreen", fullscreen, "no", log, prefix);
    values.LoadIntOrDefault("FSAA", fsaa, 4, log, prefix);
    values.LoadIntOrDefault("DisplayNumber", displaynumber, 0, log, prefix);
    // Vsync and UseGamma are filled in as the integers 0 and 1 but read here as booleans.
    values.LoadBoolOrDefault("Vsync", vsync, false, log, prefix);
    values.LoadBoolOrDefault("UseGamma", usegamma, false, log, prefix);

    // The details are replaced as a whole after every value is read. Later changes to the
    // configuration values do not reach them until this is called again.
    SetWindowDetails(WindowDataDetails(title, width, height, fullscreen, vsync, usegamma,
                                       displaynumber, fsaa, flag, icon, application));
}

// Pointers obtained earlier from GetGameConfiguration or GetKeyConfiguration dangle after this
// call and have to be fetched again.
void AppDef::ReplaceGameAndKeyConfigInMemory(
    const GameConfiguration::FillCallback& gameconfigcallback,
    const KeyConfiguration::FillCallback& keyconfigcallback) {
    // Released first, so that a changed file-backed configuration is saved before it goes
    _ReleaseConfigurations();

    _GameConfiguration = std::make_unique<GameConfiguration>();
    // A failed Init is logged and the new object stays in place, so the getters still return
    // non-null, and the key configuration is set up regardless.
    if (!_GameConfiguration->Init(gameconfigcallback))
        Logger::Log().Error("AppDef: failed to init new in-memory game configuration");

    _KeyConfiguration = std::make_unique<KeyConfiguration>();
    if (!_KeyConfiguration->Init(keyconfigcallback))
        Logger::Log().Error("AppDef: failed to init new in-memory key configuration");
}

// Returns the object itself, like the other setters, so that calls can be chained.
AppDef& AppDef::SetHInstance(HINSTANCE instance) {
    HInstance = instance;
    return *this;
}

AppDef& AppDef::SetMasterServerParameters(const MasterServerInformation& info) {
    // GetMasterServerInfo hands out a mutable reference, so a caller may edit the settings in
    // place and pass the same object back; the copy is then skipped.
    if (&info != &MasterServerInfo)
        MasterServerInfo = info;
    return *this;
}

AppDef& AppDef::SetWindowDetails(const WindowDataDetails& details) {
    // The same applies to details edited through GetWindowDetails.
    if (&details != &WindowDetails)
        WindowDetails = details;
    return *this;
}

AppDef& AppDef::SetApplicationIdentification(const std::string& userreadable,
                                             const std::string& gamename,
                                             const std::string& gameversion) {
    UserReadableName = userreadable;
    GameName = gamename;
    GameVersion = gameversion;
    // Taken from the build's own constant, so the host cannot supply a different engine version.
    EngineVersion = KORVANESH_VERSION;
    return *this;
}

// Overwrites all three arguments with copies, which are empty until SetApplicationIdentification
// has run.
void AppDef::GetGameIdentificationData(std::string& userreadable, std::string& gamename,
                                       std::string& gameversion) const {
    userreadable = UserReadableName;
    gamename = GameName;
    gameversion = GameVersion;
}

} // namespace Korvanesh
