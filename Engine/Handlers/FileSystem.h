#pragma once
#include "Common/ErrorReporter.h"
#include "Common/Services.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Korvanesh {

class NamedVariableList;

//! The lists of the data-folder index that searches look in
enum FILEGROUP : int {
    FILEGROUP_MODEL = 0,
    FILEGROUP_TEXTURE = 1,
    FILEGROUP_SOUND = 2,
    FILEGROUP_SCRIPT = 3,
    //! The list of all indexed files
    FILEGROUP_OTHER = 4
};

//! One indexed file, shared between the list of all files and its group's list
class FileDefinitionType {
public:
    //! Takes the name from the path. extension is the registered text of extensionid.
    FileDefinitionType(const std::string& relativepath, int extensionid,
                       const std::string& extension);

    //! Name, "." and the registered text of the extension id
    std::string GetNameWithExtension() const;

    //! The path as found, beginning with "./Data/", with "/" between folders
    std::string RelativePath;
    //! The part of the path after its last folder separator and before its last '.'; empty
    //! when the last '.' comes before that separator
    std::string Name;
    int ExtensionID;

private:
    std::string Extension;
};

//! One registered extension; the text is the one first registered
struct ExtensionEntry {
    int ID;
    std::string Extension;
};

//! Where the run of files whose Name begins with Character starts in a sorted list
struct FirstCharacterIndex {
    char Character;
    size_t Position;
};

//! What a file held when it was read, to tell later whether it was changed since
struct FileVersion {
    //! The bytes read
    uint64_t Size = 0;
    //! The time of its last change, in nanoseconds since 1970
    int64_t Modified = 0;
    //! Of the bytes read; only compared within one process
    size_t Hash = 0;

    bool operator==(const FileVersion&) const = default;
};

//! A file's content as it was read, and its version
struct FileContent {
    std::string Bytes;
    FileVersion Version;
};

//! Orders files by Name, byte by byte
struct FileDefSorter {
    bool operator()(const std::shared_ptr<FileDefinitionType>& first,
                    const std::shared_ptr<FileDefinitionType>& second) const;
};

//! The index of the files under "./Data/", by group and extension, and a set of static file
//! helpers. One instance is the process-wide one (Get).
//!
//! Searches, the extension registry and the folder settings are safe to call from any thread.
//! The lists are built by Init and change only through ReSearchFiles, SortFileVectors and
//! CreateIndexesForVecs; the references that the list getters return must not be read while
//! one of those runs.
class FileSystem {
public:
    using FileList = std::vector<std::shared_ptr<FileDefinitionType>>;

    //! Becomes the process-wide instance
    FileSystem();
    ~FileSystem();

    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    //! The process-wide instance, null when none exists
    [[nodiscard]] static FileSystem* Get();

    //! Walks "./Data/" and indexes every file in it. Messages go to the reporter, or to the
    //! process log when it is null. A second call forgets the first one's files and extensions.
    //! \returns false when the data folder holds no file
    [[nodiscard]] bool Init(LErrorReporter* errorreport);
    //! Forgets every file and extension and indexes again with the reporter given to Init
    bool ReSearchFiles();

    //! The path of a file named name (case matters) with one of the extensions ("png|jpg") in
    //! the group's list, and when searchall is set and none is found there, in the list of all
    //! files. Logs an error and returns an empty text when none is found; an empty name returns
    //! an empty text without a message.
    std::string SearchForFile(FILEGROUP which, const std::string& name,
                              const std::string& extensions, bool searchall);

    //! Every file of the group's list (of all files when searchall is set) with one of the
    //! extensions and whose whole Name matches the ECMAScript expression, ignoring case, in
    //! list order. A malformed expression logs an error and returns nothing.
    FileList FindAllMatchingFiles(FILEGROUP which, const std::string& regex,
                                  const std::string& extensions, bool searchall);

    const FileList& GetAllFiles() const { return AllFiles.Files; }
    const FileList& GetModelFiles() const { return ModelFiles.Files; }
    const FileList& GetSoundFiles() const { return SoundFiles.Files; }
    const FileList& GetScriptFiles() const { return ScriptFiles.Files; }

    //! The id of the extension, ignoring the case of ASCII letters; unknown texts get the next
    //! id (the first is 26)
    int RegisterExtension(const std::string& extension);
    //! Appends the id of every extension of a text like "png|jpg" to ids, registering new ones.
    //! An empty piece stands for the empty extension.
    void GetExtensionIDS(const std::string& extensions, std::vector<int>& ids);
    //! The registered text of the id; valid until the next ReSearchFiles
    //! \exception NotFound "No extension corresponds with id"
    const std::string& GetExtensionName(int id) const;

    //! Sorts the lists by Name unless they are sorted already
    void SortFileVectors();
    //! Sorts when needed and builds the missing first-character indexes, or all of them again
    //! when forcerecreate is set
    void CreateIndexesForVecs(bool forcerecreate);

    //! True when the list is not empty and holds the file's extension id
    static bool DoesExtensionMatch(const FileDefinitionType* file, const std::vector<int>& ids);

    //! Appends dir + name for every file in dir whose name matches the wildcard pattern ("*.*"
    //! matches every name, also names without a '.'), walking matching folders too when
    //! recursive is set (as dir + name + "/"). Names beginning with '.' are skipped. Links to
    //! folders are not followed, and a walk stops at the bounds of FolderWalkOptions; what it
    //! left out is one warning line.
    //! \returns false when dir or one of the walked folders could not be listed; what could be
    //! listed is appended all the same
    static bool GetFilesInDirectory(std::vector<std::string>& files, const std::string& dir,
                                    const std::string& pattern, bool recursive);

    //! True when anything (file, folder or other) exists at the path
    static bool FileExists(const std::string& filepath);
    //! Size of the file in bytes
    //! \exception InvalidArgument "Cannot determine file size it doesn't exist" when the path
    //! is not a readable regular file
    static uint64_t GetFileLength(const std::string& name);

    //! The most bytes that a user's file (a setting, a persisted value) may hold: a larger one is
    //! refused without being read
    static constexpr uint64_t USER_FILE_SIZE_LIMIT = uint64_t{4} << 20;

    //! Reads the whole of a regular file of at most limit bytes. Anything else at the path (a
    //! named pipe, a device, a folder) is refused without waiting on it, and a larger file
    //! without being read.
    //! \returns false, with problem saying why for a log line and content untouched, when the
    //! file cannot be read or is refused
    [[nodiscard]] static bool ReadRegularFile(const std::string& file, uint64_t limit,
                                              FileContent& content, std::string& problem);
    //! Reads the whole regular file as bytes (see ReadRegularFile); the result is left untouched
    //! on failure
    [[nodiscard]] static bool ReadFileEntirely(const std::string& file, std::string& result);
    //! Reads the whole file as UTF-8 into UTF-16 text; the path is UTF-16 too. The result is
    //! left untouched on failure (also when the content is not valid UTF-8).
    [[nodiscard]] static bool ReadFileEntirely(const std::wstring& file, std::wstring& result);

    //! Replaces the file's content with the data. Like every file the engine writes, it must be
    //! a regular file of its own: a link (symbolic, or a second name of another file), a named
    //! pipe, a device or a folder in its place is refused and left as it is, and a file is cut
    //! only once that is known.
    //! \returns false when the file could not be opened or written
    static bool WriteToFile(const std::string& data, const std::string& filename);
    //! Replaces the file's content with the UTF-8 form of the UTF-16 data
    //! \returns false when the file could not be opened or written, or the data or the path is
    //! not valid UTF-16
    static bool WriteToFile(const std::wstring& data, const std::wstring& filename);
    //! Appends the data to the file, creating it when missing; refuses as WriteToFile does
    //! \returns false when the file could not be opened or written
    static bool AppendToFile(const std::string& data, const std::string& filename);
    //! Replaces a user's file (a setting, a persisted value) with the data so that it is never
    //! left cut: the data goes to a new file in the same folder (".NAME.korvanesh-new.XXXXXX",
    //! named so that no user or other tool picks it, and locked while it is written), which is
    //! synced and then renamed over the old one. A symbolic link in the
    //! file's place is refused, not written through: it may lead to any file of the user's. The
    //! replaced file keeps its permissions and, where allowed, its owner. A failure is logged with
    //! the file's name and the reason, and leaves the old file whole and no new file behind.
    //! \returns false when the file could not be replaced
    static bool ReplaceFileSafely(const std::string& data, const std::string& file);
    //! Removes the new files of ReplaceFileSafely that a program killed while writing the file
    //! left beside it, each with an information line: regular files of exactly their name's shape
    //! that have no other name. A new file that a write in progress holds, and every other file
    //! (a user's ".NAME.backup", a second name of another file, a temporary file of another
    //! tool), stay.
    static void RemoveUnfinishedReplacements(const std::string& file);

    //! Reads a data-dump file (see NamedVariableList) and appends a list for each good statement
    //! to vec, as ParseDataDump does. It must be a regular file of at most
    //! USER_FILE_SIZE_LIMIT bytes; anything else is refused unread (and reported). Messages go
    //! to the reporter, which may be null. When read is given it receives what was read.
    //! \returns false when the file cannot be read, is refused or is not text (all reported),
    //! is empty or holds no statement
    static bool LoadDataDump(const std::string& file,
                             std::vector<std::shared_ptr<NamedVariableList>>& vec,
                             LErrorReporter* reporter, FileContent* read = nullptr);
    //! Reads the content of a data-dump file, whose name the messages carry, and appends a list
    //! for each good statement to vec. CR LF line ends are read as LF, and a leading UTF-8
    //! byte-order mark is skipped. Content that is not UTF-8 text (a NUL byte, another encoding
    //! such as UTF-16, bytes that are no characters) is reported and nothing of it is read.
    //! \returns false when the content is not text (reported), is empty or holds no statement
    static bool ParseDataDump(std::string content, const std::string& file,
                              std::vector<std::shared_ptr<NamedVariableList>>& vec,
                              LErrorReporter* reporter);

    //! The user's folder for a special-folder id (the desktop 0x00 and 0x10, documents 0x05,
    //! music 0x0D, videos 0x0E, templates 0x15, roaming data 0x1A, local data 0x1C, cache
    //! 0x20, pictures 0x27, home 0x28), ending in "/". The folder is not created. Empty for
    //! any other id and when the user's home is unknown.
    static void GetSpecialFolder(std::wstring& result, int folderid);
    //! The operating system's folder; there is none on this platform, so always empty
    static void GetWindowsFolder(std::wstring& result);

    //! The data folder setting itself ("./Data/" by default); Init does not use it
    static std::string GetDataFolder();
    //! The data folder followed by "Models/"
    static std::string GetModelsFolder();
    //! The data folder followed by "Scripts/"
    static std::string GetScriptsFolder();
    //! The data folder followed by "Shaders/"
    static std::string GetShaderFolder();
    //! The data folder followed by "Textures/"
    static std::string GetTextureFolder();
    //! The data folder followed by "Fonts/"
    static std::string GetFontFolder();
    //! The data folder followed by "Sound/"
    static std::string GetSoundFolder();

    static void SetDataFolder(const std::string& folder);
    static void SetModelsFolder(const std::string& folder);
    static void SetScriptsFolder(const std::string& folder);
    static void SetShaderFolder(const std::string& folder);
    static void SetTextureFolder(const std::string& folder);

private:
    //! A list with its first-character index
    struct IndexedList {
        FileList Files;
        std::vector<FirstCharacterIndex> Index;
        bool IsIndexed = false;
    };

    using ExclusiveLock = std::unique_lock<std::shared_mutex>;

    //! The group's list, null for a value outside FILEGROUP
    const IndexedList* _GetGroupList(FILEGROUP which) const;
    //! The first file of the list with that exact name and a qualifying extension
    static const FileDefinitionType* _SearchList(const IndexedList& list, const std::string& name,
                                                 const std::vector<int>& ids);
    void _ResetIndex(const ExclusiveLock& guard);
    void _SortFileVectors(const ExclusiveLock& guard);
    void _CreateIndexesForVecs(const ExclusiveLock& guard, bool forcerecreate);
    //! The reporter given to Init, or the process log. ListsMutex must be held.
    LErrorReporter* _GetReporter() const;

    // Guards the lists, their indexes, IsSorted and ErrorReporter. Taken before
    // ExtensionsMutex when both are needed.
    mutable std::shared_mutex ListsMutex;
    IndexedList AllFiles;
    IndexedList TextureFiles;
    IndexedList ModelFiles;
    IndexedList SoundFiles;
    IndexedList ScriptFiles;
    bool IsSorted = false;
    LErrorReporter* ErrorReporter = nullptr;

    mutable std::mutex ExtensionsMutex;
    // Held by pointer so that GetExtensionName's references survive later registrations
    std::vector<std::unique_ptr<ExtensionEntry>> RegisteredExtensions;
    int LastExtensionID = 25;

    ServiceRegistration<FileSystem> Registration{this};
};

} // namespace Korvanesh
