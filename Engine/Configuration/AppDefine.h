#pragma once
// The application definition a host program hands to the engine
#include "Common/Services.h"
#include "Configuration/GameConfiguration.h"
#include "Configuration/KeyConfiguration.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Korvanesh {

class KorvaneshApplication;
class NamedVars;

//! The program's instance as the host hands it over; only passed on, never looked into
struct ProgramInstance;
using HINSTANCE = ProgramInstance*;

//! An icon image for a window; the window code gives it its meaning
struct WindowIcon;
using HICON = WindowIcon*;

//! The main window's settings
class WindowDataDetails {
public:
    WindowDataDetails() = default;
    //! The flag and the application are accepted for callers and not kept
    WindowDataDetails(const std::string& title, int32_t width, int32_t height,
                      const std::string& fullscreen, bool vsync, bool usegamma,
                      int32_t displaynumber, int32_t fsaa, bool, HICON icon, KorvaneshApplication*);

    HICON Icon = nullptr;
    std::string Title;
    int32_t Height = 0;
    int32_t Width = 0;
    //! "no", "0", "fullscreendesktop" or "fullscreenvideomode"
    std::string FullScreen;
    bool Vsync = false;
    bool UseGamma = false;
    int32_t DisplayNumber = 0;
    int32_t FSAA = 0;
};

//! Where the list of master servers comes from, and what the network handler needs with it
struct MasterServerInformation {
    //! The host that serves the master-server list
    std::string MasterListHost;
    //! The page requested from that host
    std::string MasterListPage;
    //! The file the fetched list is kept in
    std::string MasterListFile;
    //! Read by the network handler only
    std::string Identification;
    //! Read by the network handler only
    std::string ServerExecutable;
    //! Read by the network handler only
    bool IsMaster = false;
    //! Read by the network handler only
    bool IsListed = false;
};

//! The application definition: the engine configuration values, the main window's details, the
//! master-server settings, the game and key configurations and the program's identification.
//! A host program builds one (GenerateAppdefine) before the engine starts; it must outlive the
//! engine. It has no lock: it is filled on one thread before the engine starts.
//!
//! Engine configuration keys and their defaults: "Vsync" 0, "UseGamma" 1, "OgreBoreMe" 0,
//! "FSAA" 4, "FullScreen" "no", "DisplayNumber" 0, "Width" 1280, "Height" 720, "MaxFPS" 120,
//! "AudioDevice" "default". "RenderAPI" is read when present and never added.
class AppDef {
public:
    //! Empty values and no configurations; with isdefault set it becomes the process default
    explicit AppDef(const bool& isdefault = false);
    //! Releases both configurations, which writes changed configuration files
    virtual ~AppDef();

    AppDef(const AppDef&) = delete;
    AppDef& operator=(const AppDef&) = delete;

    //! The process default, null when none exists
    [[nodiscard]] static AppDef* GetDefault();

    //! Reads the engine configuration file, adds the missing keys with their defaults and
    //! writes the file when it added any (a file that exists but cannot be loaded is left as it
    //! is and the defaults are used), then creates the game and key configurations from their
    //! files with the callbacks. The new object is the process default; the caller owns it.
    //! \returns null when no Logger exists or the game configuration cannot be loaded
    static AppDef* GenerateAppdefine(const std::string& engineconfigfile,
                                     const std::string& gameconfigfile,
                                     const std::string& keyconfigfile,
                                     const GameConfiguration::FillCallback& gameconfigcallback,
                                     const KeyConfiguration::FillCallback& keyconfigcallback);

    //! Adds every engine configuration key that is missing, has no value or holds a value that
    //! does not convert to the key's type
    //! \returns true when it added at least one
    virtual bool FillDefaultEngineConf(NamedVars& variables);

    //! Fills the window details from the engine configuration; a missing or wrong-typed value
    //! is logged with the prefix "Create window: " and replaced by its default. The flag and the
    //! application are not used.
    void StoreWindowDetails(const std::string& title, const bool&, HICON icon,
                            KorvaneshApplication*);

    //! Replaces both configurations with in-memory ones that have no file
    void ReplaceGameAndKeyConfigInMemory(const GameConfiguration::FillCallback& gameconfigcallback,
                                         const KeyConfiguration::FillCallback& keyconfigcallback);

    NamedVars* GetValues() { return ConfigurationValues.get(); }

    HINSTANCE GetHInstance() const { return HInstance; }
    AppDef& SetHInstance(HINSTANCE instance);

    MasterServerInformation& GetMasterServerInfo() { return MasterServerInfo; }
    AppDef& SetMasterServerParameters(const MasterServerInformation& info);

    WindowDataDetails& GetWindowDetails() { return WindowDetails; }
    AppDef& SetWindowDetails(const WindowDataDetails& details);

    GameConfiguration* GetGameConfiguration() { return _GameConfiguration.get(); }
    KeyConfiguration* GetKeyConfiguration() { return _KeyConfiguration.get(); }

    //! Also sets the engine version to the running engine's
    AppDef& SetApplicationIdentification(const std::string& userreadable,
                                         const std::string& gamename,
                                         const std::string& gameversion);
    void GetGameIdentificationData(std::string& userreadable, std::string& gamename,
                                   std::string& gameversion) const;

    //! The engine version, empty until SetApplicationIdentification
    const std::string& GetEngineVersion() const { return EngineVersion; }

private:
    void _ReleaseConfigurations();
    //! Adds the missing defaults to the values read cleanly from the engine configuration file,
    //! whose text was original, and, when any were missing, writes them after the user's own
    //! lines
    void _AmendEngineConfiguration(NamedVars& values, const std::string& file,
                                   const std::string& original);

    boost::intrusive_ptr<NamedVars> ConfigurationValues;
    HINSTANCE HInstance = nullptr;
    MasterServerInformation MasterServerInfo;
    WindowDataDetails WindowDetails;
    std::unique_ptr<GameConfiguration> _GameConfiguration;
    std::unique_ptr<KeyConfiguration> _KeyConfiguration;

    std::string EngineVersion;
    std::string GameVersion;
    std::string GameName;
    std::string UserReadableName;

    //! Held by the process default
    ServiceRegistration<AppDef> Registration;
};

} // namespace Korvanesh
