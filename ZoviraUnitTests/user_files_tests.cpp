// The game program started over the user's own files (its three settings files and its persisted
// values) when they are damaged, linked, out of reach, or cannot be written, and over a damaged
// data folder
#include "Support/ScratchFolder.h"

#include <catch2/catch.hpp>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zovira::Test::ScratchFolder;

const std::string EngineFile = "ZoviraEngine.conf";
const std::string GameFile = "ZoviraGame.conf";
const std::string KeysFile = "ZoviraKeys.conf";
const std::string PersistFile = "ZoviraPersist.txt";

//! A player's own set of the four files, each complete, so that a start writes none of the
//! settings back and only counts itself in the persisted values
const std::vector<std::pair<std::string, std::string>> UserFiles = {
    {EngineFile, "// my screen\nVsync = 1;\nUseGamma = 1;\nOgreBoreMe = 0;\nFSAA = 2;\n"
                 "FullScreen = \"no\";\nDisplayNumber = 0;\nWidth = 1024;\nHeight = 768;\n"
                 "MaxFPS = 60;\nAudioDevice = \"default\";\n"},
    {GameFile, "// mine\nDisableSocketUnbind = 1;\n"},
    {KeysFile, "EngulfMode = [[\"G\"]];\nMoveBackwards = [[\"Down\"]];\n"
               "MoveForward = [[\"Up\"]];\nMoveLeft = [[\"Left\"]];\nMoveRight = [[\"Right\"]];\n"
               "ReproduceCheat = [[\"P\"]];\nRotateLeft = [[\"D\"]];\nRotateRight = [[\"A\"]];\n"
               "Screenshot = [[\"F12\"]];\nShootToxin = [[\"Space\"]];\n"
               "SpawnGlucoseCheat = [[\"O\"]];\nSpawnPhosphateCheat = [[\"I\"]];\n"
               "ZoomIn = [[\"+\"], [\"Keypad +\"]];\nZoomOut = [[\"-\"], [\"Keypad -\"]];\n"},
    {PersistFile, "StartCount = 5;"},
};

//! The line each reader logs when it keeps a file it could not read
std::string KeptLine(const std::string& file) {
    if (file == EngineFile)
        return "[ERROR] AppDef: engine config file could not be read, leaving it unchanged";
    if (file == GameFile)
        return "[ERROR] GameConfiguration: config file could not be read, leaving it unchanged";
    if (file == KeysFile)
        return "[ERROR] KeyConfiguration: key configuration file could not be read whole, "
               "leaving it unchanged";
    return "[ERROR] DataStore: persisted values file could not be read whole, leaving it "
           "unchanged";
}

const std::string& UserContent(const std::string& file) {
    for (const auto& [name, content] : UserFiles) {
        if (name == file)
            return content;
    }
    throw std::invalid_argument("no such user file: " + file);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

//! How the game is held back in its start
struct Restrictions {
    //! The working folder can't be written, also by the superuser
    bool ReadOnlyFolder = false;
    //! No file can grow past this many bytes, as on a full disk (0: no limit)
    rlim_t FileSize = 0;
};

struct GameRun {
    int ExitCode = -1;
    //! Standard output and standard error, which hold every line of the log
    std::string Output;
    std::string Errors;
    //! The most memory the game held at once, in KiB
    long MaxResidentKiB = 0;
};

//! Makes the working folder's permission bits hold for the superuser too: a program started
//! without these capabilities in its bounding set gets none of them
void DropPermissionOverrides() {
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
}

//! Reads a descriptor to its end
std::string ReadAll(int descriptor) {
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(descriptor, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(count));
    close(descriptor);
    return text;
}

//! A game that has not ended by then is ended, so that a game that hangs fails its test
constexpr unsigned GAME_TIME_LIMIT_SECONDS = 300;

//! The game program started without graphics in a folder, with pipes for its standard streams;
//! standard input says "quit" when the game is finished
class GameProcess {
public:
    explicit GameProcess(const std::filesystem::path& folder,
                         const Restrictions& restrictions = {}) {
        int input[2];
        int output[2];
        int errors[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
            pipe2(errors, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");

        Child = fork();
        if (Child < 0)
            throw std::runtime_error("fork failed");
        if (Child == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            dup2(errors[1], STDERR_FILENO);
            if (chdir(folder.c_str()) != 0)
                _exit(125);
            if (restrictions.FileSize != 0) {
                // A write past the limit then fails as on a full disk instead of ending the
                // process
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{restrictions.FileSize, restrictions.FileSize};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (restrictions.ReadOnlyFolder)
                DropPermissionOverrides();
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            alarm(GAME_TIME_LIMIT_SECONDS);
            execl(ZOVIRA_PROGRAM, ZOVIRA_PROGRAM, "--nogui", nullptr);
            _exit(126);
        }

        close(input[0]);
        close(output[1]);
        close(errors[1]);
        Folder = folder;
        Input = input[1];
        Output = output[0];
        Errors = errors[0];
    }

    ~GameProcess() {
        if (Child > 0)
            Finish();
    }

    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    //! Waits until the game's log holds the text, reading the game's output meanwhile (which
    //! reaches the pipe only in blocks)
    //! \returns false when the game ended first, or did not get there in the time limit
    bool WaitForLogLine(const std::string& text) {
        const std::filesystem::path log = Folder / "ZoviraLog.txt";
        // The log is opened and closed for each line
        const int watch = inotify_init1(IN_CLOEXEC);
        REQUIRE(watch >= 0);
        REQUIRE(inotify_add_watch(watch, Folder.c_str(), IN_CREATE | IN_CLOSE_WRITE) >= 0);

        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(GAME_TIME_LIMIT_SECONDS);
        bool found = false;
        bool running = true;
        while (running && !(found = ReadFile(log).find(text) != std::string::npos)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            std::array<pollfd, 2> waits{{{watch, POLLIN, 0}, {Output, POLLIN, 0}}};
            if (left.count() <= 0 || poll(waits.data(), waits.size(), left.count()) <= 0)
                break;

            char buffer[4096];
            if (waits[0].revents != 0)
                running = read(watch, buffer, sizeof(buffer)) > 0;
            if (waits[1].revents != 0) {
                const ssize_t count = read(Output, buffer, sizeof(buffer));
                running = running && count > 0;
                if (count > 0)
                    OutputSoFar.append(buffer, static_cast<size_t>(count));
            }
        }
        close(watch);
        return found;
    }

    //! Says "quit" and waits for the game's end
    GameRun Finish() {
        const std::string quit = "quit\n";
        const bool typed =
            write(Input, quit.data(), quit.size()) == static_cast<ssize_t>(quit.size());
        close(Input);

        GameRun run;
        // Standard error carries a few lines at most, so reading it after the output can't
        // block
        run.Output = OutputSoFar + ReadAll(Output);
        run.Errors = ReadAll(Errors);
        int status = 0;
        rusage usage{};
        wait4(Child, &status, 0, &usage);
        Child = -1;
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.MaxResidentKiB = usage.ru_maxrss;
        CHECK(typed);
        return run;
    }

private:
    std::filesystem::path Folder;
    pid_t Child = -1;
    int Input = -1;
    int Output = -1;
    int Errors = -1;
    std::string OutputSoFar;
};

//! Starts the game in the folder, lets it say "quit" at once and waits for its end
GameRun RunGame(const std::filesystem::path& folder, const Restrictions& restrictions = {}) {
    return GameProcess(folder, restrictions).Finish();
}

//! A folder to start the game in, with the game's data and the player's four files
class GameFolder {
public:
    GameFolder() : Path(Scratch.Path() / "game") {
        std::filesystem::create_directories(Path);
        std::filesystem::create_directory_symlink(KORVANESH_SOURCE_DATA, Path / "Data");
        for (const auto& [file, content] : UserFiles)
            WriteFile(Path / file, content);
    }

    ScratchFolder Scratch;
    const std::filesystem::path Path;
};

//! Links the entries of the source folder into the target folder, made if missing, except the
//! one that the relative path goes on through; that one is made a folder of its own the same way,
//! down to the path's last part, which is left out
void LinkAllBut(const std::filesystem::path& source, const std::filesystem::path& target,
                const std::filesystem::path& relative) {
    std::filesystem::create_directories(target);
    const std::filesystem::path first = *relative.begin();
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
        if (entry.path().filename() != first)
            std::filesystem::create_symlink(entry.path(), target / entry.path().filename());
    }
    const std::filesystem::path rest = relative.lexically_relative(first);
    if (rest != ".")
        LinkAllBut(source / first, target / first, rest);
}

//! The game got to its running state and closed in order
void CheckStartedAndClosed(const GameRun& run) {
    INFO(run.Output << run.Errors);
    CHECK(run.ExitCode == 0);
    CHECK_THAT(run.Output, Catch::Contains("[INFO] Finished calling script setup") &&
                               Catch::Contains("[INFO] Zovira EnginePreShutdown ran") &&
                               Catch::Contains("Goodbye cruel world!"));
}

//! One way a player's file is damaged: its content made from the good one, the line logged for
//! it, and whether a key file so damaged still binds keys, so that it is read in part
struct Damage {
    std::string Name;
    std::function<std::string(const std::string&)> Make;
    std::string Reason;
    bool LeavesKeys = false;
};

std::string ToUtf16(const std::string& text) {
    std::string wide = "\xFF\xFE";
    for (const char character : text) {
        wide += character;
        wide += '\0';
    }
    return wide;
}

const std::vector<Damage> Damages = {
    {"random bytes",
     [](const std::string&) { return std::string("\x89PNG\r\n\x1a\n\x7f\xfe\x01zq;\xc3(=", 16); },
     "file is not text"},
    {"cut inside a statement",
     [](const std::string& good) { return good.substr(0, good.rfind(" = ")); },
     "contains invalid line", true},
    {"a NUL byte",
     [](const std::string& good) { return good.substr(0, 4) + '\0' + good.substr(4); },
     "a NUL byte at byte 4"},
    {"saved as UTF-16", ToUtf16, "it starts with a UTF-16 byte-order mark"},
    {"a name that can't be written back",
     [](const std::string& good) { return "Odd\\ = 1;\n" + good; },
     "holds a name that cannot be written back (Odd\\)", true},
};

//! The start of the one line that refuses a key file in which nothing binds a key, which goes on
//! with the first problem met
const std::string KeysRefusedLine =
    "[ERROR] KeyConfiguration: ./" + KeysFile +
    " is not a key configuration, nothing in it binds a key; leaving it unchanged and using the "
    "default keys. First problem: ";

//! Whether a line of the text holds the start and after it the part
bool HasLineWith(const std::string& text, const std::string& start, const std::string& part) {
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        const size_t end = text.find('\n', at);
        const size_t found = text.find(part, at + start.size());
        if (found != std::string::npos && (end == std::string::npos || found + part.size() <= end))
            return true;
    }
    return false;
}

//! The player is told that their file was kept, and why: the reader's error line and the line
//! that keeps the file, or the one line that refuses a key file that binds no key
void CheckToldKept(const std::string& output, const std::string& file, const std::string& problem,
                   bool keysleft = false) {
    if (file == KeysFile && !keysleft) {
        CHECK(HasLineWith(output, KeysRefusedLine, problem));
    } else {
        CHECK(HasLineWith(output, "[ERROR] ", problem));
        CHECK_THAT(output, Catch::Contains(KeptLine(file)));
    }
}

void CheckDamagedFile(const std::string& file) {
    const Damage& damage = GENERATE(from_range(Damages));
    INFO(file << ": " << damage.Name);

    GameFolder folder;
    const std::string content = damage.Make(UserContent(file));
    WriteFile(folder.Path / file, content);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CheckToldKept(run.Output, file, damage.Reason, damage.LeavesKeys);
    CHECK(ReadFile(folder.Path / file) == content);
}

//! What the readers log for a file they refuse
std::string RefusedText(const std::string& file, const std::string& reason) {
    return "FileSystem: LoadDataDump: Failed to read file: " +
           std::string(file == EngineFile || file == GameFile || file == KeysFile ? "./" : "") +
           file + " (" + reason + ")";
}

//! How many times the text stands in the other
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

//! A file in place of which stands a folder, which is left as it is
void CheckFolderInPlace(const std::string& file) {
    GameFolder folder;
    std::filesystem::remove(folder.Path / file);
    std::filesystem::create_directory(folder.Path / file);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CheckToldKept(run.Output, file, "FileSystem: LoadDataDump: Failed to read file: ");
    CHECK(std::filesystem::is_directory(folder.Path / file));
}

} // namespace

TEST_CASE("The game starts over its damaged engine configuration and keeps it", "[user-files]") {
    CheckDamagedFile(EngineFile);
}

TEST_CASE("The game starts over its damaged game configuration and keeps it", "[user-files]") {
    CheckDamagedFile(GameFile);
}

TEST_CASE("The game starts over its damaged key configuration and keeps it", "[user-files]") {
    CheckDamagedFile(KeysFile);
}

TEST_CASE("The game starts over its damaged persisted values and keeps them", "[user-files]") {
    CheckDamagedFile(PersistFile);
}

TEST_CASE("The game starts with a folder in place of any of its files", "[user-files]") {
    CheckFolderInPlace(GENERATE(EngineFile, GameFile, KeysFile, PersistFile));
}

TEST_CASE("The game reads its files through a byte-order mark and links and writes none through "
          "a link",
          "[user-files]") {
    GameFolder folder;
    // Each file is read through a link to a file elsewhere, written by an editor that starts
    // files with a byte-order mark
    std::filesystem::create_directory(folder.Path / "mine");
    for (const auto& [file, content] : UserFiles) {
        WriteFile(folder.Path / "mine" / file, "\xEF\xBB\xBF" + content);
        std::filesystem::remove(folder.Path / file);
        std::filesystem::create_symlink("mine/" + file, folder.Path / file);
    }

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    // The settings were read whole, so nothing of them is written; the start count would be
    // written through its link, which is refused, and the count is said in the log
    CHECK(Occurrences(run.Output, "[ERROR]") == 2);
    CHECK_THAT(run.Output,
               Catch::Contains("[ERROR] FileSystem: cannot write \"" + PersistFile +
                               "\" (it is a symbolic link, not a regular file), its previous "
                               "content is kept") &&
                   Catch::Contains("[ERROR] DataStore: failed to write persisted values to \"" +
                                   PersistFile + "\", values not saved:\nStartCount = 6;"));

    for (const auto& [file, content] : UserFiles) {
        INFO(file);
        CHECK(std::filesystem::is_symlink(folder.Path / file));
        // Nothing the player set was lost or replaced
        CHECK(ReadFile(folder.Path / "mine" / file) == "\xEF\xBB\xBF" + content);
    }
}

TEST_CASE("A start removes what a write of the player's files that was killed left beside them",
          "[user-files]") {
    GameFolder folder;
    // A save of the start count killed before its rename, and one of the keys; the others are
    // the player's, some named as other tools name their temporary files
    const std::vector<std::string> leftovers = {".ZoviraPersist.txt.korvanesh-new.Ab12Cd",
                                                ".ZoviraKeys.conf.korvanesh-new.x9Y8z7"};
    const std::vector<std::string> others = {
        ".ZoviraPersist.txt.old",    "ZoviraPersist.txt.Ab12Cd", ".ZoviraPersist.txt.Ab12Cd~",
        ".ZoviraPersist.txt.backup", ".ZoviraKeys.conf.before",  ".ZoviraGame.conf.mine01",
        ".ZoviraPersist.txt.Ab12Cd"};
    for (const std::string& name : leftovers)
        WriteFile(folder.Path / name, "cut");
    for (const std::string& name : others)
        WriteFile(folder.Path / name, name);
    // A second name of a file of the player's, named as the game's new files are
    const std::filesystem::path elsewhere = folder.Path / "mine" / "notes.txt";
    std::filesystem::create_directories(elsewhere.parent_path());
    WriteFile(elsewhere, "the player's notes");
    const std::filesystem::path hardLink = folder.Path / ".ZoviraGame.conf.korvanesh-new.Hard01";
    std::filesystem::create_hard_link(elsewhere, hardLink);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    for (const std::string& name : leftovers) {
        INFO(name);
        CHECK_FALSE(std::filesystem::exists(folder.Path / name));
        CHECK_THAT(run.Output, Catch::Contains("[INFO] FileSystem: removed \"") &&
                                   Catch::Contains(name + "\", the new file of a write of \""));
    }
    CHECK(Occurrences(run.Output, "[INFO] FileSystem: removed \"") == leftovers.size());
    for (const std::string& name : others) {
        INFO(name);
        CHECK(ReadFile(folder.Path / name) == name);
    }
    CHECK(ReadFile(hardLink) == "the player's notes");
    CHECK(std::filesystem::hard_link_count(elsewhere) == 2);
    CHECK(ReadFile(folder.Path / PersistFile) == "StartCount = 6;");
}

TEST_CASE("The game starts with a control bound to no key", "[user-files]") {
    GameFolder folder;
    std::string keys = UserContent(KeysFile);
    const std::string rotateLeft = "RotateLeft = [[\"D\"]];";
    keys.replace(keys.find(rotateLeft), rotateLeft.size(), "RotateLeft = [];");
    WriteFile(folder.Path / KeysFile, keys);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CHECK_THAT(run.Output, !Catch::Contains("[ERROR]"));
    CHECK(ReadFile(folder.Path / KeysFile) == keys);
}

TEST_CASE("On a first start the game writes its files and logs no error", "[user-files]") {
    GameFolder folder;
    for (const auto& [file, content] : UserFiles)
        std::filesystem::remove(folder.Path / file);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CHECK_THAT(run.Output, !Catch::Contains("[ERROR]"));
    for (const auto& [file, content] : UserFiles) {
        INFO(file);
        CHECK_THAT(run.Output, Catch::Contains("[INFO] Configuration file does not exist yet, "
                                               "using default values: ") &&
                                   Catch::Contains(file));
        CHECK(std::filesystem::is_regular_file(folder.Path / file));
    }
    CHECK(ReadFile(folder.Path / PersistFile) == "StartCount = 1;");
}

TEST_CASE("Writes that fail as on a full disk leave every old file whole", "[user-files]") {
    GameFolder folder;
    // Each file lacks a value that the game adds, so that the game writes every one of them
    for (const auto& [file, content] : UserFiles) {
        if (file != PersistFile)
            WriteFile(folder.Path / file,
                      content.substr(0, content.rfind('\n', content.size() - 2) + 1));
    }
    std::vector<std::string> before;
    before.reserve(UserFiles.size());
    for (const auto& [file, content] : UserFiles)
        before.push_back(ReadFile(folder.Path / file));

    // Smaller than any of the files, which a write in place would cut there
    const GameRun run = RunGame(folder.Path, {.FileSize = 8});
    CheckStartedAndClosed(run);
    for (const auto& [file, content] : UserFiles) {
        INFO(file);
        CHECK_THAT(run.Output, Catch::Contains("[ERROR] FileSystem: cannot write \"./" + file) ||
                                   Catch::Contains("[ERROR] FileSystem: cannot write \"" + file));
    }
    for (size_t i = 0; i < UserFiles.size(); ++i)
        CHECK(ReadFile(folder.Path / UserFiles[i].first) == before[i]);
    // Nothing of the new files is left beside the old ones, the data link, the log and the lock
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path))
        ++entries;
    CHECK(entries == UserFiles.size() + 3);
}

TEST_CASE("The game starts in a folder it can't write and says so", "[user-files]") {
    GameFolder folder;
    for (const auto& [file, content] : UserFiles)
        std::filesystem::remove(folder.Path / file);
    std::filesystem::permissions(folder.Path, std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_exec);

    const GameRun run = RunGame(folder.Path, {.ReadOnlyFolder = true});
    std::filesystem::permissions(folder.Path, std::filesystem::perms::owner_all);

    CheckStartedAndClosed(run);
    CHECK_THAT(run.Errors,
               Catch::Contains("Zovira: cannot write into the working folder (Permission denied), "
                               "running without saving the log and the settings") &&
                   Catch::Contains("Cannot open log file \"ZoviraLog.txt\" (Permission denied), "
                                   "logging to standard output only"));
    // Only the data link is there
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path))
        ++entries;
    CHECK(entries == 1);
}

TEST_CASE("A data file that can't be read ends the start in order, saving what the game keeps",
          "[user-files]") {
    const std::string folder = "Scripts/SimulationParameters/MicrobeStage/";
    // The file, its content (none: missing), and what the log says of it
    const auto [file, content, cause] = GENERATE(table<std::string, std::string, std::string>({
        {"SpeciesNames.json", "", "SpeciesNames.json' failed to load!"},
        {"StartingCompounds.json", "", "StartingCompounds.json' failed to load!"},
        {"Compounds.json", "{\"glucose\": ", "Syntax error in json file"},
    }));
    CAPTURE(file);

    GameFolder game;
    std::filesystem::remove(game.Path / "Data");
    LinkAllBut(KORVANESH_SOURCE_DATA, game.Path / "Data", folder + file);
    if (!content.empty())
        WriteFile(game.Path / "Data" / folder / file, content);

    const GameRun run = RunGame(game.Path);
    INFO(run.Output << run.Errors);
    CHECK(run.ExitCode == 0);
    CHECK_THAT(run.Output,
               Catch::Contains("[ERROR] Zovira: the game's data could not be loaded, quitting: ") &&
                   Catch::Contains(cause) && Catch::Contains("Goodbye cruel world!") &&
                   !Catch::Contains("[FATAL]"));
    // The start was counted and saved
    CHECK(ReadFile(game.Path / PersistFile) == "StartCount = 6;");
}

TEST_CASE("The game starts with a named pipe in place of any of its files", "[user-files]") {
    const std::string file = GENERATE(EngineFile, GameFile, KeysFile, PersistFile);
    INFO(file);
    GameFolder folder;
    std::filesystem::remove(folder.Path / file);
    REQUIRE(mkfifo((folder.Path / file).c_str(), 0644) == 0);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CheckToldKept(run.Output, file, RefusedText(file, "it is a named pipe, not a regular file"));
    CHECK(std::filesystem::is_fifo(folder.Path / file));
}

TEST_CASE("The game starts with a named pipe in place of its log and says so", "[user-files]") {
    GameFolder folder;
    REQUIRE(mkfifo((folder.Path / "ZoviraLog.txt").c_str(), 0644) == 0);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CHECK_THAT(run.Errors, Catch::Contains("Cannot open log file \"ZoviraLog.txt\" (it is a named "
                                           "pipe, not a regular file), logging to standard "
                                           "output only"));
    CHECK(std::filesystem::is_fifo(folder.Path / "ZoviraLog.txt"));
    for (const auto& [file, content] : UserFiles) {
        INFO(file);
        const std::string expected = file == PersistFile ? "StartCount = 6;" : content;
        CHECK(ReadFile(folder.Path / file) == expected);
    }
}

TEST_CASE("The game refuses files too large to be its own without reading them", "[user-files]") {
    // The memory of a start over the player's own files
    static const long usualKiB = [] {
        GameFolder folder;
        return RunGame(folder.Path).MaxResidentKiB;
    }();

    const std::string file = GENERATE(EngineFile, GameFile, KeysFile, PersistFile);
    INFO(file);
    GameFolder folder;
    const std::filesystem::path path = folder.Path / file;
    // Sparse: it takes no room on the disk until it is read
    std::filesystem::resize_file(path, 500 << 20);
    struct stat before {};
    REQUIRE(stat(path.c_str(), &before) == 0);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CheckToldKept(run.Output, file, RefusedText(file, "it holds more than 4194304 bytes"));
    CHECK(run.MaxResidentKiB < usualKiB + 50L * 1024);
    struct stat after {};
    REQUIRE(stat(path.c_str(), &after) == 0);
    CHECK(after.st_size == before.st_size);
    CHECK(after.st_mtim.tv_sec == before.st_mtim.tv_sec);
    CHECK(after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
}

TEST_CASE("An edit of the persisted values made while the game runs survives its close",
          "[user-files]") {
    GameFolder folder;
    GameProcess game(folder.Path);
    REQUIRE(game.WaitForLogLine("[INFO] Finished calling script setup"));
    WriteFile(folder.Path / PersistFile, "StartCount = 5;\nBestScore = 120;\nTitle = \"Amoeba\";");

    const GameRun run = game.Finish();
    CheckStartedAndClosed(run);
    CHECK_THAT(run.Output, Catch::Contains("[INFO] DataStore: persisted values file "
                                           "\"ZoviraPersist.txt\" was changed since it was read"));
    // The game changed only its start count
    CHECK(ReadFile(folder.Path / PersistFile) ==
          "StartCount = 6;\nBestScore = 120;\nTitle = \"Amoeba\";");
}

TEST_CASE("A second game in the same folder does not start, and no start is lost", "[user-files]") {
    GameFolder folder;
    GameProcess first(folder.Path);
    REQUIRE(first.WaitForLogLine("[INFO] Finished calling script setup"));

    const GameRun second = RunGame(folder.Path);
    CHECK(second.ExitCode == 1);
    CHECK(second.Output.empty());
    CHECK(second.Errors == "Zovira: another Zovira is running in this folder (it holds "
                           "\"Zovira.lock\"), not starting, so as to leave its log, settings "
                           "and persisted values alone\n");

    CheckStartedAndClosed(first.Finish());
    CHECK(ReadFile(folder.Path / PersistFile) == "StartCount = 6;");
    // The first game's log is whole, from its one header to its close
    const std::string log = ReadFile(folder.Path / "ZoviraLog.txt");
    CHECK(Occurrences(log, "Start of Korvanesh log") == 1);
    CHECK_THAT(log, Catch::Contains("Goodbye cruel world!"));

    CheckStartedAndClosed(RunGame(folder.Path));
    CHECK(ReadFile(folder.Path / PersistFile) == "StartCount = 7;");
}

TEST_CASE("The game keeps persisted numbers too large for their type as written", "[user-files]") {
    GameFolder folder;
    const std::string persisted = "StartCount = 2147483648;\nOther = 99999999999999999999999;";
    WriteFile(folder.Path / PersistFile, persisted);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    for (const char* number : {"2147483648", "99999999999999999999999"}) {
        CHECK_THAT(run.Output, Catch::Contains("[WARNING] NamedVariableList: the number " +
                                               std::string(number) +
                                               " does not fit its type, it is kept as written"));
    }
    CHECK(ReadFile(folder.Path / PersistFile) == persisted);
}
