// A persisted-values file as a program's data store reads and writes it: the input is the file
// beside the log, a store loads it, counts a start in "StartCount" as the engine does, and saves
// on destruction. A file that did not read cleanly must be left byte for byte as it was. What the
// store writes is its own form, which a second store must read back, with the start counted, and
// write again as it read it.
//
// An input with a form feed is two files: the part before it is read at the start, the part after
// it is what the player writes over the file while the program runs. The save then writes the
// start count over the edited file, and leaves an edited file that does not read cleanly as it is.
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Logger.h"
#include "Configuration/DataStore.h"
#include "Handlers/FileSystem.h"

#include "FuzzSupport.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

using namespace Korvanesh;

namespace {

//! The process's log, named in a temporary folder so that the persisted-values file lies there
//! too; the lines that the store logs about the input are dropped, so that a long campaign
//! fills nothing, and only whether the store found its file unreadable is kept
class DroppingLogger : public Logger {
public:
    explicit DroppingLogger(const std::string& file) : Logger(file) {}

    void Write(const std::string&) override {}
    void WriteLine(const std::string&) override {}
    void Info(const std::string&) override {}
    void Warning(const std::string&) override {}
    void Error(const std::string& text) override {
        if (text.find("could not be read whole") != std::string::npos ||
            text.find("does not read whole now") != std::string::npos)
            FileUnreadable = true;
    }

    bool FileUnreadable = false;
};

std::filesystem::path Folder;

//! "StartCount" as an int, when the store holds one that converts
std::optional<int> StartCount(const DataStore& store) {
    int count = 0;
    if (!store.GetValueAndConvertTo("StartCount", count))
        return std::nullopt;
    return count;
}

//! The first value of "StartCount", when there is one
std::optional<VariableBlock> StartCountValue(const DataStore& store) {
    VariableBlock value;
    if (!store.GetValue("StartCount", value))
        return std::nullopt;
    return value;
}

//! Counts a start as the engine does when it has started: one more than the stored count, or a
//! first start, persisted
//! \returns whether the count's value changed
bool CountStart(DataStore& store) {
    const std::optional<VariableBlock> before = StartCountValue(store);
    const std::optional<int> count = StartCount(store);
    if (count) {
        const int next = *count < std::numeric_limits<int>::max() ? *count + 1 : *count;
        store.SetValue("StartCount", VariableBlock(new DataBlock<int>(next)));
    } else {
        store.AddVar(std::make_shared<NamedVariableList>("StartCount",
                                                         VariableBlock(new DataBlock<int>(1))));
        store.SetPersistance("StartCount", true);
    }
    const std::optional<VariableBlock> after = StartCountValue(store);
    return before.has_value() != after.has_value() || (before && !(*before == *after));
}

//! The text as the store's loader reads it: files may come from systems that end lines with
//! CR LF, and a CR before a line end is dropped everywhere, inside quoted values too
std::string AsLoaded(const std::string& text) {
    std::string loaded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n')
            loaded += text[i];
    }
    return loaded;
}

std::string ReadSaved(const std::string& file) {
    std::string content;
    Fuzz::Expect(FileSystem::ReadFileEntirely(file, content), "the store saved its file");
    return content;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Folder = Fuzz::MakeTemporaryFolder("korvanesh-fuzz-persist-");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DroppingLogger log((Folder / "FuzzLog.txt").string());
    static const std::string file = DataStore::GetPersistStorageFile();

    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t formFeed = input.find('\f');
    const std::string atStart = input.substr(0, formFeed);
    std::optional<std::string> edit;
    if (formFeed != std::string::npos)
        edit = input.substr(formFeed + 1);

    Fuzz::Expect(FileSystem::WriteToFile(atStart, file), "the file is written");
    log.FileUnreadable = false;
    bool changed = false;
    std::optional<int> counted;
    {
        DataStore store;
        changed = CountStart(store);
        counted = StartCount(store);
        if (edit)
            Fuzz::Expect(FileSystem::WriteToFile(*edit, file), "the edit is written");
    }
    const std::string saved = ReadSaved(file);
    if (log.FileUnreadable) {
        Fuzz::Expect(saved == edit.value_or(atStart),
                     "a file that did not read cleanly is left as it was");
        return 0;
    }

    {
        const DataStore again;
        Fuzz::Expect(!log.FileUnreadable, "the saved file reads cleanly");
        // Over an edit the program writes its count only when it changed it
        Fuzz::Expect((edit && !changed) || StartCount(again) == counted,
                     "the counted start reads back");
    }
    Fuzz::Expect(ReadSaved(file) == AsLoaded(saved),
                 "the store's own file is saved again as it was read");
    return 0;
}
