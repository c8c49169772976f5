#include "Configuration/KeyConfiguration.h"

#include "Configuration/ConfigurationFile.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/ErrorReporter.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"
#include "Handlers/FileSystem.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace Korvanesh {
namespace {

void LogError(const std::string& message) {
    Logger::Log().Error(message);
}

void LogWarning(const std::string& message) {
    Logger::Log().Warning(message);
}

//! The control's line of the key file. Quotes and backslashes in key names are escaped so that
//! the reader takes them back.
std::string ControlStatement(const std::string& name, const KeyConfiguration::KeyList& keys) {
    std::string text = name + " = [";
    bool first = true;
    for (const auto& key : keys) {
        if (!first)
            text += ", ";
        first = false;

        text += "[\"";
        for (char character : key.ToText()) {
            if (character == '"' || character == '\\')
                text += '\\';
            text += character;
        }
        text += "\"]";
    }
    return text + "];\n";
}

//! The names of a data-dump text's statements, in sorted order; empty when the text does not read
//! cleanly
std::vector<std::string> SortedStatementNames(std::string_view text) {
    // Read as the file reader reads it, which skips a byte-order mark
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());

    CountingReporter reporter;
    const NamedVars values(std::string(text), &reporter);
    std::vector<std::string> names;
    if (reporter.Errors != 0)
        return names;
    for (size_t i = 0; values.IsIndexValid(i); ++i)
        names.push_back(values.GetName(i));
    std::sort(names.begin(), names.end());
    return names;
}

//! The most lines that reading one key file logs, besides the line that counts those left out
constexpr size_t MAX_KEY_FILE_LINES = 10;

//! What reading a key file has to say. The first MAX_KEY_FILE_LINES lines are kept, the reader's
//! cut as texts from outside the program are, and the rest only counted, so that a file of any
//! size adds a few lines to the log. Nothing is logged before Log or Refuse.
class KeyFileReport final : public LErrorReporter {
public:
    void Write(const std::string& text) override { _Keep(&LErrorReporter::Write, text); }
    void WriteLine(const std::string& text) override { _Keep(&LErrorReporter::WriteLine, text); }
    void Info(const std::string& text) override { _Keep(&LErrorReporter::Info, text); }
    void Warning(const std::string& text) override { _Keep(&LErrorReporter::Warning, text); }
    void Error(const std::string& text) override { _Keep(&LErrorReporter::Error, text); }

    //! An error line of the configuration's own, whose texts from the file are cut already
    void Problem(std::string line) {
        if (Kept.size() < MAX_KEY_FILE_LINES) {
            Kept.emplace_back(&LErrorReporter::Error, std::move(line));
        } else {
            ++Left;
        }
    }

    //! Logs the lines kept and one that counts the rest
    void Log(const std::string& file) const {
        for (const auto& [level, text] : Kept)
            (Logger::Log().*level)(text);
        if (Left > 0) {
            LogError("KeyConfiguration: " + std::to_string(Left) +
                     " more lines about the key file were left out: " + file);
        }
    }

    //! Logs the one line that refuses a file which binds no key at all, with the first line kept
    void Refuse(const std::string& file) const {
        LogError("KeyConfiguration: " + file +
                 " is not a key configuration, nothing in it binds a key; leaving it unchanged "
                 "and using the default keys. First problem: " +
                 (Kept.empty() ? std::string("none") : Kept.front().second));
    }

private:
    using Level = void (LErrorReporter::*)(const std::string&);

    void _Keep(Level level, const std::string& text) {
        if (Kept.size() < MAX_KEY_FILE_LINES) {
            Kept.emplace_back(level, OutsideTextForLog(text));
        } else {
            ++Left;
        }
    }

    std::vector<std::pair<Level, std::string>> Kept;
    size_t Left = 0;
};

//! The line about a key that can't be read, for its reason and control, both cut already
std::string UnreadableKeyLine(const std::string& reason, const std::string& file,
                              const std::string& control) {
    std::string line = "KeyConfiguration: Init: skipped a key that can't be read (";
    line += reason;
    line += ") in file ";
    line += file;
    line += ", control: ";
    line += control;
    return line;
}

//! Reads the keys of one control of the key file; false when one of them could not be read,
//! which the report hears of with the key's text
bool ReadKeys(const NamedVariableList& list, KeyConfiguration::KeyList& keys, KeyFileReport& report,
              const std::string& file) {
    // A name SDL does not know is reported below, with the file and the control
    CountingReporter unknownnames;
    bool complete = true;
    for (const VariableBlock* value : list.GetValues()) {
        if (!value || !value->IsConvertibleToString())
            continue;

        const std::string text = value->ConvertToString();
        // A control saved without keys is written as "[]", which reads as one empty text
        if (text.empty())
            continue;

        std::string reason;
        try {
            const Key<int> key = Key<int>::ParseFromText(text, unknownnames);
            // A key without a code would be saved as its modifiers alone, which reads back as
            // another key
            if (key.Code != 0) {
                keys.push_back(key);
                continue;
            }
            reason = "Key: unknown key name: " + OutsideTextForLog(text);
        } catch (const InvalidArgument& error) {
            reason = OutsideTextForLog(error.what());
        }
        // One bad key must not stop the program from starting
        report.Problem(UnreadableKeyLine(reason, file, OutsideTextForLog(list.GetName())));
        complete = false;
    }
    return complete;
}

} // namespace

KeyConfiguration::KeyConfiguration(const std::string& configfile)
    : KeyStorageFile(configfile), InMemory(false) {}

KeyConfiguration::KeyConfiguration() : InMemory(true) {}

KeyConfiguration::~KeyConfiguration() = default;

bool KeyConfiguration::Init(const FillCallback& callback) {
    Lock guard(Mutex);

    if (!InMemory)
        _LoadFile();

    if (callback)
        callback(guard, this);

    if (Changed)
        Save(guard);
    return true;
}

void KeyConfiguration::_LoadFile() {
    KeyFileReport report;
    std::vector<std::shared_ptr<NamedVariableList>> lists;
    FileContent read;
    const CONFIGURATION_FILE state = ReadConfigurationFile(KeyStorageFile, lists, &read, &report);
    bool clean = state != CONFIGURATION_FILE::BROKEN;
    bool bindsakey = false;

    for (const auto& list : lists) {
        if (!NamedVariableList::IsWritableName(list->GetName())) {
            report.Problem("KeyConfiguration: Init: skipped a control whose name the key file "
                           "can't hold in file " +
                           KeyStorageFile + ": " + OutsideTextForLog(list->GetName()));
            clean = false;
            continue;
        }

        auto keys = std::make_shared<KeyList>();
        if (!ReadKeys(*list, *keys, report, KeyStorageFile)) {
            clean = false;
            // A control none of whose keys could be read gets the application's default
            if (keys->empty())
                continue;
        }
        bindsakey = bindsakey || !keys->empty();
        KeyConfigurations[list->GetName()] = std::move(keys);
    }

    if (clean) {
        // Warnings about values that were kept as written
        report.Log(KeyStorageFile);
        if (state == CONFIGURATION_FILE::LOADED) {
            OriginalText = std::move(read.Bytes);
            for (const auto& [name, keys] : KeyConfigurations)
                LoadedStatements[name] = ControlStatement(name, *keys);
        }
        return;
    }

    // The user's file is kept for them to mend
    FileBroken = true;
    if (!bindsakey) {
        // Some other file, or one that reads as nothing: all keys are the defaults
        KeyConfigurations.clear();
        report.Refuse(KeyStorageFile);
        return;
    }
    report.Log(KeyStorageFile);
    LogError("KeyConfiguration: key configuration file could not be read whole, leaving it "
             "unchanged and using default keys for what is missing: " +
             KeyStorageFile);
}

bool KeyConfiguration::AddKeyIfMissing(Lock&, const std::string& name,
                                       const std::vector<std::string>& defaultkeys) {
    if (defaultkeys.empty()) {
        LogWarning("KeyConfiguration: AddKeyIfMissing: defaultkeys is empty, not adding one with "
                   "name: " +
                   name);
        return false;
    }

    if (KeyConfigurations.count(name))
        return false;

    if (!NamedVariableList::IsWritableName(name)) {
        LogWarning("KeyConfiguration: AddKeyIfMissing: the key file can't hold the name, not "
                   "adding one with name: " +
                   name);
        return false;
    }

    auto keys = std::make_shared<KeyList>();
    for (const auto& text : defaultkeys) {
        const Key<int> key = Key<int>::ParseFromText(text);
        // The file holds a key by its name, so one without a known name could not be read back
        if (key.Code == 0) {
            LogWarning("KeyConfiguration: AddKeyIfMissing: skipped the key of unknown name \"" +
                       text + "\" of: " + name);
            continue;
        }
        keys->push_back(key);
    }
    if (keys->empty())
        return false;

    KeyConfigurations[name] = std::move(keys);
    MarkAsChanged();
    return true;
}

bool KeyConfiguration::Save(Lock&) {
    if (InMemory || KeyStorageFile.empty() || FileBroken)
        return true;

    const std::optional<std::string> text = _FileText();
    if (!text) {
        // Written from the bindings alone, the file would lose the user's comments and order
        LogWarning("KeyConfiguration: Save: the key configuration file cannot be amended in place "
                   "(the added controls would not read back after its own text), leaving it as "
                   "it is: " +
                   KeyStorageFile);
        return true;
    }
    if (!FileSystem::ReplaceFileSafely(*text, KeyStorageFile)) {
        LogError("KeyConfiguration: Save: failed to write key configuration file: " +
                 KeyStorageFile);
        return false;
    }
    return true;
}

std::optional<std::string> KeyConfiguration::_FileText() const {
    std::string whole;
    std::string added;
    size_t unchanged = 0;
    for (const auto& [name, keys] : KeyConfigurations) {
        const std::string statement = ControlStatement(name, *keys);
        whole += statement;
        const auto loaded = LoadedStatements.find(name);
        if (loaded == LoadedStatements.end()) {
            added += statement;
        } else if (loaded->second == statement) {
            ++unchanged;
        }
    }
    if (OriginalText.empty() || unchanged != LoadedStatements.size())
        return whole;

    const std::vector<std::string> wanted = SortedStatementNames(whole);
    return AppendToUserText(OriginalText, added, [&wanted](const std::string& amended) {
        const std::vector<std::string> names = SortedStatementNames(amended);
        return !names.empty() && names == wanted;
    });
}

void KeyConfiguration::Release() {
    Lock guard(Mutex);
    if (Changed)
        Save(guard);
}

Key<int> KeyConfiguration::ResolveControlNameToFirstKey(const std::string& controlname) {
    Lock guard(Mutex);
    const KeyList& keys = *_FindControl(guard, controlname);
    return keys.empty() ? Key<int>() : keys.front();
}

std::shared_ptr<KeyConfiguration::KeyList>
KeyConfiguration::ResolveControlNameToKey(const std::string& controlname) {
    Lock guard(Mutex);
    const auto found = KeyConfigurations.find(controlname);
    if (found == KeyConfigurations.end())
        return nullptr;
    return found->second;
}

const KeyConfiguration::KeyList&
KeyConfiguration::ResolveControlNameToKeyVector(const std::string& controlname) {
    Lock guard(Mutex);
    return *_FindControl(guard, controlname);
}

std::string KeyConfiguration::ResolveKeyToControlName(const Key<int>& pressed) {
    Lock guard(Mutex);
    for (const auto& [name, keys] : KeyConfigurations) {
        for (const auto& key : *keys) {
            if (key.Match(pressed))
                return name;
        }
    }
    return "";
}

const std::shared_ptr<KeyConfiguration::KeyList>&
KeyConfiguration::_FindControl(Lock&, const std::string& controlname) {
    const auto found = KeyConfigurations.find(controlname);
    if (found == KeyConfigurations.end())
        throw InvalidArgument("Key with name \"" + controlname + "\" not found");
    return found->second;
}

} // namespace Korvanesh
