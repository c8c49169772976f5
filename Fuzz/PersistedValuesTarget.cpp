// A persisted-values file as a program's data store reads and writes it: the input is the file
// beside the log, a store loads it, counts a start in "StartCount" as the engine does, and saves
// on destruction. A file that did not read cleanly must be left byte for byte as it was. What the
// store writes is its own form, which a second store must read back, with the start counted, and
// write again as it read it.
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
        if (text.find("could not be read whole") != std::string::npos)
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

//! Counts a start as the engine does when it has started: one more than the stored count, or a
//! first start, persisted
void CountStart(DataStore& store) {
    const std::optional<int> count = StartCount(store);
    if (count) {
        const int next = *count < std::numeric_limits<int>::max() ? *count + 1 : *count;
        store.SetValue("StartCount", VariableBlock(new DataBlock<int>(next)));
    } else {
        store.AddVar(std::make_shared<NamedVariableList>("StartCount",
                                                         VariableBlock(new DataBlock<int>(1))));
        store.SetPersistance("StartCount", true);
    }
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

    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    log.FileUnreadable = false;
    std::optional<int> counted;
    {
        DataStore store;
        CountStart(store);
        counted = StartCount(store);
    }
    const std::string saved = ReadSaved(file);
    if (log.FileUnreadable) {
        Fuzz::Expect(saved == std::string(reinterpret_cast<const char*>(data), size),
                     "a file that did not read cleanly is left as it was");
        return 0;
    }

    {
        const DataStore again;
        Fuzz::Expect(StartCount(again) == counted, "the counted start reads back");
    }
    Fuzz::Expect(ReadSaved(file) == AsLoaded(saved),
                 "the store's own file is saved again as it was read");
    return 0;
}
