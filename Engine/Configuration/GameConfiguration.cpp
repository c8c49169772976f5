/*
 * Keeps a set of named settings in memory and in step with a file on disk. In the file form the
 * values exist from Init until Release: Init loads them, adds the engine's defaults and then hands
 * over to the callback, with the lock held throughout. SaveCheck writes when something was marked
 * as modified, and builds on the text remembered at load so that the user's layout survives.
 */
#include "Configuration/GameConfiguration.h"

#include "Configuration/ConfigurationFile.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Handlers/FileSystem.h"

namespace Korvanesh {
GameConfiguration::GameConfiguration(const std::string& configfile)
    : GameConfigFile(configfile), InMemory(false) {}

// The false makes the pointer adopt the new object without adding a reference to it.
GameConfiguration::GameConfiguration() : GameVars(new NamedVars(), false), InMemory(true) {}

GameConfiguration::~GameConfiguration() {
    if (GameVars)
        Release();
}

GameConfiguration* GameConfiguration::Get() {
    return Services::Get<GameConfiguration>();
}

bool GameConfiguration::Init(const FillCallback& callback) {
    Lock guard(Mutex);

    if (!InMemory) {
        GameVars = boost::intrusive_ptr<NamedVars>(new NamedVars(), false);
        _LoadFile();
    }

    // Runs before the callback, so the application's code already finds the engine's values in
    // place.
    VerifyGlobalVariables(guard);

    if (callback)
        callback(guard, this);
    return true;
}

void GameConfiguration::_LoadFile() {
    FileContent read;
    switch (LoadConfigurationFile(*GameVars, GameConfigFile, &read)) {
    case CONFIGURATION_FILE::MISSING:
        break;
    case CONFIGURATION_FILE::LOADED:
        // A file that read cleanly holds only names that can be written back
        OriginalText = std::move(read.Bytes);
        // Taken before any default is added, so that it stands for the file's values alone when
        // SaveCheck amends the text.
        LoadedText = GameVars->Serialize();
        break;
    case CONFIGURATION_FILE::BROKEN:
        // The user's file is kept for them to mend
        FileBroken = true;
        Logger::Log().Error("GameConfiguration: config file could not be read, leaving it "
                            "unchanged and using default values for what is missing: " +
                            GameConfigFile);
        break;
    }
}

NamedVars* GameConfiguration::AccessVariables(Lock& guard) {
    CheckLockHeld(guard);
    return GameVars.get();
}

void GameConfiguration::MarkModified(Lock&) {
    Modified = true;
}

void GameConfiguration::VerifyGlobalVariables(Lock& guard) {
    if (!GameVars)
        throw InvalidState("GameConfiguration: VerifyGlobalVariables: no values");

    if (GameVars->NeedsDefault<bool>("DisableSocketUnbind")) {
        GameVars->AddVar("DisableSocketUnbind", new VariableBlock(new DataBlock<int>(0)));
        MarkModified(guard);
    }
}

void GameConfiguration::SaveCheck() {
    if (InMemory)
        return;

    Lock guard(Mutex);
    if (!Modified || !GameVars || FileBroken)
        return;

    std::string text;
    try {
        text = GameVars->Serialize();
    } catch (const InvalidArgument& e) {
        // Trying again would fail the same way; the file keeps what it held
        Modified = false;
        Logger::Log().Error("GameConfiguration: SaveCheck: a value cannot be written back, "
                            "leaving the file unchanged: " +
                            GameConfigFile + " (" + e.what() + ")");
        return;
    }

    // Empty when there was no file, or an empty one; the serialized values then become the whole
    // file.
    if (!OriginalText.empty()) {
        std::string reason;
        std::optional<std::string> amended =
            AmendConfigurationText(OriginalText, LoadedText, text, reason);
        if (!amended) {
            // Written from the values alone, the file would lose the user's comments and order
            Modified = false;
            Logger::Log().Warning("GameConfiguration: SaveCheck: the file cannot be amended in "
                                  "place (" +
                                  reason + "), leaving it as it is: " + GameConfigFile);
            return;
        }
        text = std::move(*amended);
    }

    // Cleared before the lock is given up: a change marked while the file is being written then
    // keeps its mark for the next save, where clearing it afterwards would lose it.
    Modified = false;
    guard.unlock();

    if (!FileSystem::ReplaceFileSafely(text, GameConfigFile)) {
        Logger::Log().Error("GameConfiguration: SaveCheck: failed to write file: " +
                            GameConfigFile);
        // Kept marked so that a later save tries again
        guard.lock();
        Modified = true;
    }
}

// SaveCheck takes the lock itself, so it runs before the lock is taken here.
void GameConfiguration::Release() {
    SaveCheck();

    Lock guard(Mutex);
    GameVars.reset();
}

} // namespace Korvanesh
