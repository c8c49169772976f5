/*
 * Indexes the files under "./Data/" for lookup by name and extension, and provides static helpers
 * for file access, data dumps and folder paths. Init turns each walked path into a shared
 * FileDefinitionType, stores it in the list of all files and, by path prefix, in a group list,
 * then sorts the lists by Name and indexes them by first character. Searches hold ListsMutex
 * shared while rebuilds hold it exclusively; the extension registry has a second mutex that is
 * taken after it. The file helpers use none of that index, and the folder settings are
 * process-wide globals under their own mutex.
 */
#include "Handlers/FileSystem.h"

#include "Common/Convert.h"
#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Common/StringOperations.h"
#include "Common/Time.h"
#include "Handlers/FolderWalk.h"

#include <platform/RegularFile.h>
#include <utf8.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <string_view>

namespace Korvanesh {
namespace {

// The folder settings. They only feed the getters; the index always walks "./Data/".
std::mutex FolderMutex;
std::string DataFolder = "./Data/";
std::string ModelsFolder = "Models/";
std::string ScriptsFolder = "Scripts/";
std::string ShaderFolder = "Shaders/";
std::string TextureFolder = "Textures/";
// The font and sound folders are const because they have no setter; the other folder strings can
// change at run time.
const std::string FontFolder = "Fonts/";
const std::string SoundFolder = "Sound/";

// The sub-folder setting is read under the lock too
std::string InDataFolder(const std::string& subfolder) {
    std::lock_guard<std::mutex> lock(FolderMutex);
    // The parts are joined as they stand, "./Data/" and "Models/" giving "./Data/Models/". No
    // separator is added, so a setting has to bring its own trailing one: "Assets" would give
    // "AssetsModels/".
    return DataFolder + subfolder;
}

void SetFolder(std::string& setting, const std::string& value) {
    std::lock_guard<std::mutex> lock(FolderMutex);
    setting = value;
}

// Everything after the path's last '.', empty when there is none or it is the last character.
// A path without any '.' in its file name so gets the rest of the path after "./".
std::string ExtensionOfPath(const std::string& path) {
    // For "./Data/Models/tree.obj" this yields "obj", and for "a.tar.gz" just "gz".
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == path.size())
        return {};
    return path.substr(dot + 1);
}

// The text between the last folder separator and the last '.'. A separator that is only the
// path's first character stays in the name.
std::string NameOfPath(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    // For "./Data/Models/tree.obj" the last separator is at 13, so the name starts at 14 and runs
    // to the dot at 18, giving "tree".
    const size_t start = (separator == std::string::npos || separator == 0) ? 0 : separator + 1;
    const size_t dot = path.find_last_of('.');
    // The last '.' belongs to a folder here, as in "./Data/README", where the dot is at 0 and the
    // name would start at 7. Without this check the subtraction below would work on an end that
    // lies before the start.
    if (dot != std::string::npos && dot < start)
        return {};
    const size_t end = dot == std::string::npos ? path.size() : dot;
    if (end <= start)
        return {};
    return path.substr(start, end - start);
}

//! Writes the data into the file as the flags open it (O_TRUNC replaces its content, O_APPEND adds
//! to it), which must be a regular file of its own: never through a link
bool WriteBytes(const std::string& data, const std::string& filename, int flags) {
    const platform::RegularFile out(filename, O_WRONLY | O_CREAT | flags);
    // The descriptor is used only after IsOpen has confirmed the open. The data goes straight into
    // the target file, so a write that fails midway can leave it incomplete, and false does not
    // mean that the old content is still there.
    return out.IsOpen() && platform::WriteAll(out.GetDescriptor(), data);
}

const std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

//! What makes the content something other than UTF-8 text, empty when it is text
std::string FindNotText(const std::string& content) {
    // Tested before the NUL search because UTF-16 text usually holds NUL bytes, and the byte-order
    // mark is the more helpful reason to report.
    if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF"))
        return "it starts with a UTF-16 byte-order mark";
    // NUL is a valid UTF-8 character, so the validity check below would let it through.
    const size_t zero = content.find('\0');
    if (zero != std::string::npos)
        return "a NUL byte at byte " + std::to_string(zero);
    const auto invalid = utf8::find_invalid(content.begin(), content.end());
    // The position counts from zero: for two good letters followed by a bad byte the message says
    // byte 2.
    if (invalid != content.end())
        return "not UTF-8 from byte " + std::to_string(invalid - content.begin());
    return {};
}

std::string UserHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, and then 16384 bytes are the starting
    // size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    // ERANGE means that the entry did not fit, so the buffer doubles and the lookup is repeated.
    // Doubling ends once the buffer has reached 1 MiB; the error is then still set and the result
    // is empty.
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A user without an entry is not an error for getpwuid_r: it returns 0 and leaves found null,
    // so both have to be tested.
    if (error != 0 || !found || !found->pw_dir)
        return {};
    // pw_dir points into the local buffer; the conversion to the returned string copies it before
    // the buffer is destroyed.
    return found->pw_dir;
}

// The special-folder ids that have a counterpart here, with the folder under the user's home
// (the XDG defaults)
struct SpecialFolder {
    int ID;
    const char* UnderHome;
};

// GetSpecialFolder takes the first entry with a matching id. An empty UnderHome adds no folder, so
// with the home "/home/u" that entry gives "/home/u/".
constexpr SpecialFolder SpecialFolders[] = {
    {0x00, "Desktop"},      // desktop
    {0x05, "Documents"},    // personal documents
    {0x0D, "Music"},        // music
    {0x0E, "Videos"},       // videos
    {0x10, "Desktop"},      // desktop folder
    {0x15, "Templates"},    // templates
    {0x1A, ".config"},      // roaming application data
    {0x1C, ".local/share"}, // local application data
    {0x20, ".cache"},       // internet cache
    {0x27, "Pictures"},     // pictures
    {0x28, ""},             // the user's profile
};

} // namespace

// ------------------------------------ //
FileDefinitionType::FileDefinitionType(const std::string& relativepath, int extensionid,
                                       const std::string& extension)
    : RelativePath(relativepath), Name(NameOfPath(relativepath)), ExtensionID(extensionid),
      Extension(extension) {}

std::string FileDefinitionType::GetNameWithExtension() const {
    // The extension has the spelling that was registered first, not necessarily the one on disk:
    // when "a.png" was indexed before "b.PNG", the latter gives "b.png" here. RelativePath keeps
    // the real spelling.
    return Name + "." + Extension;
}

bool FileDefSorter::operator()(const std::shared_ptr<FileDefinitionType>& first,
                               const std::shared_ptr<FileDefinitionType>& second) const {
    // Files of the same Name in different folders compare as equal, so their order among
    // themselves is not fixed by the sort.
    return first->Name < second->Name;
}

// ------------------------------------ //
FileSystem::FileSystem() = default;

FileSystem::~FileSystem() = default;

FileSystem* FileSystem::Get() {
    return Services::Get<FileSystem>();
}

// ------------------------------------ //
bool FileSystem::Init(LErrorReporter* errorreport) {
    std::vector<std::string> paths;
    // The disk is walked before the lock is taken, so searches can go on using the old lists
    // meanwhile. A walk that could list just a part still gets its files indexed; only an empty
    // result makes Init fail.
    GetFilesInDirectory(paths, "./Data/", "*.*", true);

    size_t filecount = 0;
    size_t extensioncount = 0;
    int64_t took = 0;
    LErrorReporter* reporter = nullptr;
    {
        ExclusiveLock guard(ListsMutex);
        // The old index goes even when no files were found, so a failed Init leaves empty lists
        // and not outdated ones.
        _ResetIndex(guard);
        ErrorReporter = errorreport;
        reporter = _GetReporter();

        if (paths.empty()) {
            // The lock is released before the reporter is called, so that a slow reporter holds up
            // no search and one that calls back into the index does not block on this thread's own
            // lock.
            guard.unlock();
            if (reporter)
                reporter->Error(
                    "FileSystem: SearchFiles: No files inside data folder, cannot possibly work");
            return false;
        }

        for (const auto& path : paths) {
            // Takes ExtensionsMutex while ListsMutex is held, which is the required order. After
            // the reset the first extension found gets id 26, and "png" and "PNG" share one id.
            const int id = RegisterExtension(ExtensionOfPath(path));
            auto file = std::make_shared<FileDefinitionType>(path, id, GetExtensionName(id));

            // The prefixes are compared with letter case and do not follow the folder settings. A
            // file outside these four folders, such as one in "./Data/Shaders/", ends up in
            // AllFiles alone.
            if (path.starts_with("./Data/Textures/")) {
                TextureFiles.Files.push_back(file);
            } else if (path.starts_with("./Data/Models/")) {
                ModelFiles.Files.push_back(file);
            } else if (path.starts_with("./Data/Sound/")) {
                SoundFiles.Files.push_back(file);
            } else if (path.starts_with("./Data/Scripts/")) {
                ScriptFiles.Files.push_back(file);
            }
            // This comes last because it moves the pointer away; the group lists above needed
            // their copy first.
            AllFiles.Files.push_back(std::move(file));
        }

        filecount = AllFiles.Files.size();
        {
            std::lock_guard<std::mutex> lock(ExtensionsMutex);
            extensioncount = RegisteredExtensions.size();
        }

        const int64_t start = Time::GetTimeMicro64();
        // No forced rebuild is needed, since _ResetIndex has cleared the sorted and indexed flags.
        // The call also sorts, so the measured time covers both steps.
        _CreateIndexesForVecs(guard, false);
        took = Time::GetTimeMicro64() - start;
    }

    // The counts and the time were copied out under the lock so that the messages can be written
    // without it.
    if (reporter) {
        reporter->Info("FileSystem: found " + std::to_string(filecount) +
                       " files in Data folder with " + std::to_string(extensioncount) +
                       " different types of extensions");
        reporter->Info("FileSystem: vectors sorted and indexes created, took " +
                       std::to_string(took) + " micro seconds");
    }
    return true;
}

bool FileSystem::ReSearchFiles() {
    LErrorReporter* reporter = nullptr;
    {
        // The scope ends this shared lock before Init runs. Init locks the same mutex exclusively
        // and would deadlock if this thread still held it.
        std::shared_lock<std::shared_mutex> guard(ListsMutex);
        reporter = ErrorReporter;
    }
    return Init(reporter);
}

void FileSystem::_ResetIndex(const ExclusiveLock& guard) {
    // The guard parameter makes the caller show that it holds the lock. The assertion checks that
    // the guard is locked, not which mutex it belongs to.
    KORVANESH_ASSERT(guard.owns_lock(), "lock not locked");
    // Definitions that a caller got from FindAllMatchingFiles stay alive through their shared
    // pointers, but their ExtensionID dates from the old registry and may stand for another
    // extension after the numbering restarts.
    for (IndexedList* list : {&AllFiles, &TextureFiles, &ModelFiles, &SoundFiles, &ScriptFiles})
        *list = IndexedList{};
    IsSorted = false;

    std::lock_guard<std::mutex> lock(ExtensionsMutex);
    RegisteredExtensions.clear();
    LastExtensionID = 25;
}

LErrorReporter* FileSystem::_GetReporter() const {
    if (ErrorReporter)
        return ErrorReporter;
    return &Logger::Log();
}

// ------------------------------------ //
std::string FileSystem::SearchForFile(FILEGROUP which, const std::string& name,
                                      const std::string& extensions, bool searchall) {
    // _SearchList reads the first character of the name, so an empty one must not get that far.
    if (name.empty())
        return {};

    LErrorReporter* reporter = nullptr;
    {
        std::shared_lock<std::shared_mutex> guard(ListsMutex);

        std::vector<int> ids;
        // Looking up the ids registers extensions that are not known yet, so a search can enlarge
        // the registry. A newly added id belongs to no indexed file and therefore matches nothing.
        GetExtensionIDS(extensions, ids);

        if (const IndexedList* list = _GetGroupList(which)) {
            // The found pointer is valid while the lock is held; the path is copied into the
            // return value before the guard is released.
            if (const FileDefinitionType* found = _SearchList(*list, name, ids))
                return found->RelativePath;
        }

        if (searchall) {
            if (const FileDefinitionType* found = _SearchList(AllFiles, name, ids))
                return found->RelativePath;
        }
        reporter = _GetReporter();
    }

    if (reporter)
        reporter->Error("FileSystem: File not found: " + name + "." + extensions);
    return {};
}

FileSystem::FileList FileSystem::FindAllMatchingFiles(FILEGROUP which, const std::string& regex,
                                                      const std::string& extensions,
                                                      bool searchall) {
    FileList result;
    std::string problem;
    LErrorReporter* reporter = nullptr;
    {
        std::shared_lock<std::shared_mutex> guard(ListsMutex);
        reporter = _GetReporter();

        std::vector<int> ids;
        GetExtensionIDS(extensions, ids);

        try {
            const std::regex expression(regex, std::regex_constants::ECMAScript |
                                                   std::regex_constants::icase);

            // Here searchall replaces the group's list, whereas SearchForFile looks in the group
            // first and falls back to all files.
            const IndexedList* list = searchall ? &AllFiles : _GetGroupList(which);
            if (list) {
                for (const auto& file : list->Files) {
                    // The cheap id test comes first and spares the regex for files of other types.
                    // The expression has to cover the whole Name, without extension: "tree.*"
                    // accepts "tree01" but not "oldtree".
                    if (DoesExtensionMatch(file.get(), ids) &&
                        std::regex_match(file->Name, expression))
                        result.push_back(file);
                }
            }
        } catch (const std::regex_error& e) {
            // Also thrown by matching, when an expression is too complex for a name
            problem = e.what();
            // Files matched before the exception are dropped, so the caller gets a full result or
            // an empty one, never a part.
            result.clear();
        }
    }

    if (!problem.empty() && reporter)
        reporter->Error("FileSystem: FindAllMatchingFiles: bad regular expression \"" + regex +
                        "\": " + problem);
    return result;
}

const FileSystem::IndexedList* FileSystem::_GetGroupList(FILEGROUP which) const {
    switch (which) {
    case FILEGROUP_MODEL:
        return &ModelFiles;
    case FILEGROUP_TEXTURE:
        return &TextureFiles;
    case FILEGROUP_SOUND:
        return &SoundFiles;
    case FILEGROUP_SCRIPT:
        return &ScriptFiles;
    case FILEGROUP_OTHER:
        return &AllFiles;
    }
    return nullptr;
}

const FileDefinitionType* FileSystem::_SearchList(const IndexedList& list, const std::string& name,
                                                  const std::vector<int>& ids) {
    size_t start = 0;
    // The index gives the place where names with this first character begin. With "axe", "barn"
    // and "boat" it holds a at 0 and b at 1, so a search for "boat" starts at 1 and hits at 2. A
    // list without an index is scanned from its start, which needs no sorting.
    if (list.IsIndexed) {
        const auto entry = std::find_if(
            list.Index.begin(), list.Index.end(),
            [&name](const FirstCharacterIndex& index) { return index.Character == name.front(); });
        if (entry == list.Index.end())
            return nullptr;
        start = entry->Position;
    }

    for (size_t i = start; i < list.Files.size(); ++i) {
        const FileDefinitionType* file = list.Files[i].get();
        // When several files share the name and qualify, the first in the list wins, and the sort
        // does not fix which one that is.
        if (DoesExtensionMatch(file, ids) && file->Name == name)
            return file;
    }
    return nullptr;
}

// ------------------------------------ //
int FileSystem::RegisterExtension(const std::string& extension) {
    // The lock covers both the lookup and the insertion, so two threads cannot register the same
    // new extension under two ids.
    std::lock_guard<std::mutex> lock(ExtensionsMutex);
    for (const auto& entry : RegisteredExtensions) {
        if (StringOperations::EqualsCaseInsensitive(entry->Extension, extension))
            return entry->ID;
    }

    ++LastExtensionID;
    RegisteredExtensions.push_back(
        std::make_unique<ExtensionEntry>(ExtensionEntry{LastExtensionID, extension}));
    return LastExtensionID;
}

void FileSystem::GetExtensionIDS(const std::string& extensions, std::vector<int>& ids) {
    // A piece starts at the beginning and after every '|' that is not the last character
    size_t start = 0;
    while (true) {
        // "png|jpg|" yields "png" and "jpg", since the bar at 7 is the last character and ends the
        // loop. "|png" yields an empty piece and "png", and an empty text yields one empty piece.
        const size_t bar = extensions.find('|', start);
        ids.push_back(RegisterExtension(
            extensions.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos || bar + 1 >= extensions.size())
            break;
        start = bar + 1;
    }
}

const std::string& FileSystem::GetExtensionName(int id) const {
    std::lock_guard<std::mutex> lock(ExtensionsMutex);
    for (const auto& entry : RegisteredExtensions) {
        if (entry->ID == id)
            return entry->Extension;
    }
    throw NotFound("No extension corresponds with id");
}

bool FileSystem::DoesExtensionMatch(const FileDefinitionType* file, const std::vector<int>& ids) {
    return std::find(ids.begin(), ids.end(), file->ExtensionID) != ids.end();
}

// ------------------------------------ //
void FileSystem::SortFileVectors() {
    // The public methods take the lock and hand it to the underscored ones. Code that already
    // holds ListsMutex, like Init, must call the underscored form, as the mutex cannot be locked
    // twice by one thread.
    ExclusiveLock guard(ListsMutex);
    _SortFileVectors(guard);
}

void FileSystem::CreateIndexesForVecs(bool forcerecreate) {
    ExclusiveLock guard(ListsMutex);
    _CreateIndexesForVecs(guard, forcerecreate);
}

void FileSystem::_SortFileVectors(const ExclusiveLock& guard) {
    KORVANESH_ASSERT(guard.owns_lock(), "lock not locked");
    if (IsSorted)
        return;

    for (IndexedList* list : {&AllFiles, &TextureFiles, &ModelFiles, &SoundFiles, &ScriptFiles})
        std::sort(list->Files.begin(), list->Files.end(), FileDefSorter());
    // One flag stands for all five lists. It is cleared together with the indexes in _ResetIndex;
    // clearing it alone would let a later sort move files away from the positions that the indexes
    // hold.
    IsSorted = true;
}

void FileSystem::_CreateIndexesForVecs(const ExclusiveLock& guard, bool forcerecreate) {
    KORVANESH_ASSERT(guard.owns_lock(), "lock not locked");
    // The index stores one start per character, which works only when names with the same first
    // character stand together.
    if (!IsSorted)
        _SortFileVectors(guard);

    for (IndexedList* list : {&AllFiles, &TextureFiles, &ModelFiles, &SoundFiles, &ScriptFiles}) {
        if (forcerecreate) {
            // The loop below appends, so old entries have to go first or they would remain in
            // front with outdated positions.
            list->Index.clear();
            list->IsIndexed = false;
        }
        if (list->IsIndexed)
            continue;

        // An empty name indexes under NUL
        const auto firstCharacter = [](const FileDefinitionType& file) {
            return file.Name.empty() ? '\0' : file.Name.front();
        };
        for (size_t i = 0; i < list->Files.size(); ++i) {
            const char character = firstCharacter(*list->Files[i]);
            // An entry is made wherever the first character differs from that of the file before.
            // The names "axe", "barn", "boat" and "cat" give a at 0, b at 1 and c at 3.
            if (i == 0 || character != firstCharacter(*list->Files[i - 1]))
                list->Index.push_back(FirstCharacterIndex{character, i});
        }
        // An empty list counts as indexed too; a search in it finds no entry and stops at once.
        list->IsIndexed = true;
    }
}

// ------------------------------------ //
bool FileSystem::GetFilesInDirectory(std::vector<std::string>& files, const std::string& dir,
                                     const std::string& pattern, bool recursive) {
    FolderWalkOptions options;
    options.Recursive = recursive;
    // "*.*" lists every entry, as the wildcard does elsewhere; other patterns use the shell's
    // wildcards, with letter case
    if (pattern != "*.*") {
        // The pattern is captured by value, so the stored function does not depend on the caller's
        // string.
        options.Accept = [pattern](const std::string& name) {
            return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        };
    }

    FolderWalk walk(std::move(options));
    const bool complete = walk.Walk(dir, files);
    if (const std::string leftOut = walk.DescribeLeftOut(dir); !leftOut.empty())
        Logger::Log().Warning("FileSystem: " + leftOut);
    return complete;
}

bool FileSystem::FileExists(const std::string& filepath) {
    std::error_code error;
    // The error_code form reports failure without throwing. It follows symbolic links, so a link
    // whose target is gone counts as missing, and a path that may not be examined gives false as
    // well.
    const auto status = std::filesystem::status(filepath, error);
    return !error && std::filesystem::exists(status);
}

uint64_t FileSystem::GetFileLength(const std::string& name) {
    const platform::RegularFile file(name, O_RDONLY);
    if (!file.IsOpen())
        throw InvalidArgument("Cannot determine file size it doesn't exist");
    return static_cast<uint64_t>(file.GetStatus().st_size);
}

bool FileSystem::ReadRegularFile(const std::string& file, uint64_t limit, FileContent& content,
                                 std::string& problem) {
    const platform::RegularFile in(file, O_RDONLY);
    if (!in.IsOpen()) {
        problem = in.GetProblem();
        return false;
    }
    const auto tooLarge = [&problem, limit] {
        problem = "it holds more than " + std::to_string(limit) + " bytes";
        return false;
    };
    const struct stat& status = in.GetStatus();
    const auto size = static_cast<uint64_t>(status.st_size);
    // The reported size is checked before memory is reserved for it, so the reservation stays
    // within the limit.
    if (size > limit)
        return tooLarge();

    // Read to its end, which need not be where its size said: a file that grows meanwhile is
    // read no further than just past the limit
    std::string bytes;
    bytes.reserve(size);
    std::array<char, 65536> buffer{};
    while (true) {
        const ssize_t count = read(in.GetDescriptor(), buffer.data(), buffer.size());
        if (count < 0) {
            // A signal interrupted the read before it delivered anything, so it is simply tried
            // again.
            if (errno == EINTR)
                continue;
            problem = std::strerror(errno);
            return false;
        }
        if (count == 0)
            break;
        bytes.append(buffer.data(), static_cast<size_t>(count));
        // Catches a file that grew after its size was taken. The excess held in memory is at most
        // one buffer of 65536 bytes, and a file of exactly the limit is accepted.
        if (bytes.size() > limit)
            return tooLarge();
    }

    // The time of the change before the read: a change during the read makes it newer
    content.Version = FileVersion{bytes.size(),
                                  static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                                      status.st_mtim.tv_nsec,
                                  std::hash<std::string_view>()(bytes)};
    // Moved last because the version above needs the size and hash of the bytes. Until this point
    // no failure path has touched content.
    content.Bytes = std::move(bytes);
    return true;
}

bool FileSystem::ReadFileEntirely(const std::string& file, std::string& result) {
    FileContent content;
    std::string problem;
    // The largest limit amounts to none, so the file may have any size that memory allows.
    if (!ReadRegularFile(file, std::numeric_limits<uint64_t>::max(), content, problem))
        return false;
    result = std::move(content.Bytes);
    return true;
}

bool FileSystem::ReadFileEntirely(const std::wstring& file, std::wstring& result) {
    try {
        std::string bytes;
        if (!ReadFileEntirely(Convert::Utf16ToUtf8(file), bytes))
            return false;
        // The conversion logs and returns nothing for some broken sequences
        std::wstring text = Convert::Utf8ToUtf16(bytes);
        // An empty file is still a success with an empty text; only bytes that produced no text
        // count as a failure.
        if (text.empty() && !bytes.empty())
            return false;
        result = std::move(text);
        return true;
    } catch (const utf8::exception&) {
        return false;
    }
}

bool FileSystem::WriteToFile(const std::string& data, const std::string& filename) {
    return WriteBytes(data, filename, O_TRUNC);
}

bool FileSystem::WriteToFile(const std::wstring& data, const std::wstring& filename) {
    try {
        // Both conversions finish before WriteBytes is entered, so invalid text throws while the
        // file is still unopened and unchanged.
        return WriteBytes(Convert::Utf16ToUtf8(data), Convert::Utf16ToUtf8(filename), O_TRUNC);
    } catch (const utf8::exception&) {
        return false;
    }
}

bool FileSystem::AppendToFile(const std::string& data, const std::string& filename) {
    return WriteBytes(data, filename, O_APPEND);
}

bool FileSystem::LoadDataDump(const std::string& file,
                              std::vector<std::shared_ptr<NamedVariableList>>& vec,
                              LErrorReporter* reporter, FileContent* read) {
    FileContent content;
    std::string problem;
    if (!ReadRegularFile(file, USER_FILE_SIZE_LIMIT, content, problem)) {
        if (reporter)
            reporter->Error("FileSystem: LoadDataDump: Failed to read file: " + file + " (" +
                            problem + ")");
        return false;
    }
    // Copied before the bytes are moved into the parser. The caller gets them as read, with any
    // byte-order mark and CR LF, and gets them even when parsing then fails.
    if (read)
        *read = content;
    return ParseDataDump(std::move(content.Bytes), file, vec, reporter);
}

bool FileSystem::ParseDataDump(std::string content, const std::string& file,
                               std::vector<std::shared_ptr<NamedVariableList>>& vec,
                               LErrorReporter* reporter) {
    // The mark is valid UTF-8 and would otherwise become part of the first statement. Positions in
    // the message below count from after it: a NUL at byte 5 of a marked file is reported as byte
    // 2.
    if (content.starts_with(Utf8ByteOrderMark))
        content.erase(0, Utf8ByteOrderMark.size());

    const std::string problem = FindNotText(content);
    if (!problem.empty()) {
        if (reporter) {
            reporter->Error("FileSystem: LoadDataDump: file is not text, nothing of it is read (" +
                            problem + "): " + file);
        }
        return false;
    }
    // A file that held just the byte-order mark is empty by now and ends here too, without a
    // message.
    if (content.empty())
        return false;

    // The files may come from systems that end lines with CR LF
    std::string text;
    text.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        // Drops a CR only when an LF follows directly. A lone CR stays, and CR CR LF becomes CR LF
        // because the first CR is followed by another CR.
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
            continue;
        text += content[i];
    }

    return NamedVariableList::ProcessDataDump(text, vec, reporter, nullptr);
}

// ------------------------------------ //
void FileSystem::GetSpecialFolder(std::wstring& result, int folderid) {
    // Cleared first, so that an unknown id or an unknown home leaves an empty result and not the
    // caller's old text.
    result.clear();
    const auto folder =
        std::find_if(std::begin(SpecialFolders), std::end(SpecialFolders),
                     [folderid](const SpecialFolder& special) { return special.ID == folderid; });
    if (folder == std::end(SpecialFolders))
        return;

    const std::string home = UserHome();
    if (home.empty())
        return;
    // The empty last piece ends the path in a separator
    const std::string path = (std::filesystem::path(home) / folder->UnderHome / "").string();

    try {
        result = Convert::Utf8ToUtf16(path);
    } catch (const utf8::exception&) {
        result.clear();
    }
}

void FileSystem::GetWindowsFolder(std::wstring& result) {
    result.clear();
}

// ------------------------------------ //
std::string FileSystem::GetDataFolder() {
    std::lock_guard<std::mutex> lock(FolderMutex);
    // The copy is made while the lock is held; a returned reference could be read while a setter
    // changes the string.
    return DataFolder;
}

std::string FileSystem::GetModelsFolder() {
    return InDataFolder(ModelsFolder);
}

std::string FileSystem::GetScriptsFolder() {
    return InDataFolder(ScriptsFolder);
}

std::string FileSystem::GetShaderFolder() {
    return InDataFolder(ShaderFolder);
}

std::string FileSystem::GetTextureFolder() {
    return InDataFolder(TextureFolder);
}

std::string FileSystem::GetFontFolder() {
    return InDataFolder(FontFolder);
}

std::string FileSystem::GetSoundFolder() {
    return InDataFolder(SoundFolder);
}

void FileSystem::SetDataFolder(const std::string& folder) {
    // Every sub-folder getter builds on this setting at the time of its call, so "Mods/" turns the
    // default models folder into "Mods/Models/" from then on. Strings handed out earlier do not
    // change.
    SetFolder(DataFolder, folder);
}

void FileSystem::SetModelsFolder(const std::string& folder) {
    SetFolder(ModelsFolder, folder);
}

void FileSystem::SetScriptsFolder(const std::string& folder) {
    SetFolder(ScriptsFolder, folder);
}

void FileSystem::SetShaderFolder(const std::string& folder) {
    SetFolder(ShaderFolder, folder);
}

void FileSystem::SetTextureFolder(const std::string& folder) {
    SetFolder(TextureFolder, folder);
}

} // namespace Korvanesh
