/*
 * Provides the entry points for reading and writing object files, around one process-wide table of
 * registered values. Reading loads the file, strips a byte order mark and goes on through
 * ProcessObjectFileFromString, which hands the text and the table to ObjectFileReader. Writing
 * gets the complete text from ObjectFileWriter first and stores it afterwards. The table sits
 * behind a shared mutex: a parse holds it shared for its whole run, while Initialize, Release and
 * RegisterValue hold it exclusively.
 */
#include "ObjectFiles/ObjectFileProcessor.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Configuration/DataStore.h"
#include "Handlers/FileSystem.h"
#include "ObjectFiles/ObjectFileReader.h"
#include "ObjectFiles/ObjectFileWriter.h"

#include <shared_mutex>

namespace Korvanesh {
namespace {

//! The registered values with the lock that lets readers share them
struct RegisteredValueTable {
    // No lock is needed here: the one table is the local static in Registered, and nobody can
    // reach it before its construction has ended.
    RegisteredValueTable() { AddStatisticNames(); }

    //! Registers the DATAINDEX names with their numbers. The lock must be held unless the table
    //! is being built.
    void AddStatisticNames() {
        const std::pair<const char*, DATAINDEX> statistics[] = {
            {"DATAINDEX_TICKTIME", DATAINDEX_TICKTIME},
            {"DATAINDEX_TICKCOUNT", DATAINDEX_TICKCOUNT},
            {"DATAINDEX_FRAMETIME", DATAINDEX_FRAMETIME},
            {"DATAINDEX_FPS", DATAINDEX_FPS},
            {"DATAINDEX_WIDTH", DATAINDEX_WIDTH},
            {"DATAINDEX_HEIGHT", DATAINDEX_HEIGHT},
            {"DATAINDEX_FRAMETIME_MAX", DATAINDEX_FRAMETIME_MAX},
            {"DATAINDEX_FRAMETIME_MIN", DATAINDEX_FRAMETIME_MIN},
            {"DATAINDEX_FRAMETIME_AVERAGE", DATAINDEX_FRAMETIME_AVERAGE},
            {"DATAINDEX_FPS_MIN", DATAINDEX_FPS_MIN},
            {"DATAINDEX_FPS_MAX", DATAINDEX_FPS_MAX},
            {"DATAINDEX_FPS_AVERAGE", DATAINDEX_FPS_AVERAGE},
        };
        // The stored value is the index number itself, not the statistic it selects. An entry
        // already stored under one of these names is replaced.
        for (const auto& [name, index] : statistics)
            Values[name] = std::make_shared<VariableBlock>(new DataBlock<int>(index));
    }

    std::shared_mutex Mutex;
    PredefinedValueMap Values;
};

RegisteredValueTable& Registered() {
    // Built on the first call, which the language makes thread-safe, so the table is ready even
    // for callers that run during static initialization.
    static RegisteredValueTable table;
    return table;
}

const std::string BYTE_ORDER_MARK = "\xEF\xBB\xBF";

} // namespace

void ObjectFileProcessor::Initialize() {
    RegisteredValueTable& table = Registered();
    std::unique_lock guard(table.Mutex);
    // Values registered under other names stay, as nothing is cleared here.
    table.AddStatisticNames();
}

void ObjectFileProcessor::Release() {
    RegisteredValueTable& table = Registered();
    std::unique_lock guard(table.Mutex);
    table.Values.clear();
}

void ObjectFileProcessor::RegisterValue(const std::string& name, VariableBlock* value) {
    // Owned before the lock is taken, so the value is freed if locking or inserting throws.
    std::shared_ptr<VariableBlock> owned(value);
    RegisteredValueTable& table = Registered();
    std::unique_lock guard(table.Mutex);
    table.Values[name] = std::move(owned);
}

std::unique_ptr<ObjectFile> ObjectFileProcessor::ProcessObjectFile(const std::string& file,
                                                                   LErrorReporter* reporter,
                                                                   OBJECTFILE_READ_MODE mode) {
    KORVANESH_ASSERT(reporter, "ObjectFileProcessor: ProcessObjectFile: reporter may not be null");

    std::string text;
    if (!FileSystem::ReadFileEntirely(file, text)) {
        reporter->Error("ObjectFileProcessor: ProcessObjectFile: file could not be read: " + file);
        return nullptr;
    }
    // Tested before the mark is removed: a file of zero bytes gives null, while a file that holds
    // only the mark goes on and gives an empty model.
    if (text.empty())
        return nullptr;

    // A text shorter than the mark is no special case, as compare stops at the end of the text and
    // finds a difference.
    if (text.compare(0, BYTE_ORDER_MARK.size(), BYTE_ORDER_MARK) == 0)
        text.erase(0, BYTE_ORDER_MARK.size());

    return ProcessObjectFileFromString(text, file, reporter, mode);
}

std::unique_ptr<ObjectFile> ObjectFileProcessor::ProcessObjectFileFromString(
    const std::string& text, const std::string& fileName, LErrorReporter* reporter,
    OBJECTFILE_READ_MODE mode) {
    KORVANESH_ASSERT(reporter,
                     "ObjectFileProcessor: ProcessObjectFileFromString: reporter may not be null");

    RegisteredValueTable& table = Registered();
    // Held until ReadFile returns, as the reader works on the table through a pointer. Code
    // reached from the read must not call Initialize, Release or RegisterValue on this thread,
    // since it already holds the mutex.
    std::shared_lock guard(table.Mutex);
    return ObjectFileReader::ReadFile(text, fileName, *reporter, mode, &table.Values);
}

bool ObjectFileProcessor::SerializeObjectFile(ObjectFile& file, std::string& output) {
    // WriteFile finishes before anything is appended, so an exception from it leaves output as it
    // was.
    output += ObjectFileWriter::WriteFile(file);
    return true;
}

bool ObjectFileProcessor::WriteObjectFile(ObjectFile& file, const std::string& path,
                                          LErrorReporter* reporter) {
    KORVANESH_ASSERT(reporter, "ObjectFileProcessor: WriteObjectFile: reporter may not be null");

    std::string text;
    try {
        // The whole text is made before the path is touched, so a model that cannot be serialized
        // leaves an existing file alone.
        SerializeObjectFile(file, text);
    } catch (const Exception& exception) {
        reporter->Error("WriteObjectFile: failed to serialize data into a std::string");
        exception.Print(reporter);
        return false;
    }

    if (!FileSystem::WriteToFile(text, path)) {
        reporter->Error("WriteObjectFile: failed to write the file: " + path);
        return false;
    }
    return true;
}

void ObjectFileProcessor::ReportError(const std::string& message, const std::string& file,
                                      size_t line, LErrorReporter* reporter) {
    ReportError(message, file, std::to_string(line), reporter);
}

void ObjectFileProcessor::ReportError(const std::string& message, const std::string& file,
                                      const std::string& lines, LErrorReporter* reporter) {
    reporter->Error("ObjectFileProcessor: " + message + ", file: " + file + ":" + lines);
}

} // namespace Korvanesh
