// The game program started over the user's own files (its three settings files and its persisted
// values) when they are damaged, linked, out of reach, or cannot be written, and over a damaged
// data folder
#include "Support/ScratchFolder.h"

#include <catch2/catch.hpp>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

//! Starts the game program without graphics in the folder, with a pipe for standard input that
//! says "quit", and waits for its end
GameRun RunGame(const std::filesystem::path& folder, const Restrictions& restrictions = {}) {
    int input[2];
    int output[2];
    int errors[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
        pipe2(errors, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        if (chdir(folder.c_str()) != 0)
            _exit(125);
        if (restrictions.FileSize != 0) {
            // A write past the limit then fails as on a full disk instead of ending the process
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{restrictions.FileSize, restrictions.FileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (restrictions.ReadOnlyFolder)
            DropPermissionOverrides();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(ZOVIRA_PROGRAM, ZOVIRA_PROGRAM, "--nogui", nullptr);
        _exit(126);
    }

    close(input[0]);
    close(output[1]);
    close(errors[1]);
    const std::string quit = "quit\n";
    const bool typed =
        write(input[1], quit.data(), quit.size()) == static_cast<ssize_t>(quit.size());
    close(input[1]);

    GameRun run;
    // Standard error carries a few lines at most, so reading it after the output can't block
    run.Output = ReadAll(output[0]);
    run.Errors = ReadAll(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    REQUIRE(typed);
    return run;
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
//! it, and whether the file is read cleanly all the same
struct Damage {
    std::string Name;
    std::function<std::string(const std::string&)> Make;
    std::string Reason;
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
     "contains invalid line"},
    {"a NUL byte",
     [](const std::string& good) { return good.substr(0, 4) + '\0' + good.substr(4); },
     "a NUL byte at byte 4"},
    {"saved as UTF-16", ToUtf16, "it starts with a UTF-16 byte-order mark"},
    {"a name that can't be written back",
     [](const std::string& good) { return "Odd\\ = 1;\n" + good; },
     "holds a name that cannot be written back (Odd\\)"},
};

void CheckDamagedFile(const std::string& file) {
    const Damage& damage = GENERATE(from_range(Damages));
    INFO(file << ": " << damage.Name);

    GameFolder folder;
    const std::string content = damage.Make(UserContent(file));
    WriteFile(folder.Path / file, content);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CHECK_THAT(run.Output, Catch::Contains(damage.Reason) && Catch::Contains(KeptLine(file)));
    CHECK(ReadFile(folder.Path / file) == content);
}

//! A file in place of which stands a folder, which is left as it is
void CheckFolderInPlace(const std::string& file) {
    GameFolder folder;
    std::filesystem::remove(folder.Path / file);
    std::filesystem::create_directory(folder.Path / file);

    const GameRun run = RunGame(folder.Path);
    CheckStartedAndClosed(run);
    CHECK_THAT(run.Output, Catch::Contains("[ERROR] FileSystem: LoadDataDump: Failed to read "
                                           "file: ") &&
                               Catch::Contains(KeptLine(file)));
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

TEST_CASE("The game reads its files through a byte-order mark and links and writes only what "
          "it read cleanly",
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
    CHECK_THAT(run.Output, !Catch::Contains("[ERROR]"));

    for (const auto& [file, content] : UserFiles) {
        INFO(file);
        CHECK(std::filesystem::is_symlink(folder.Path / file));
        // Only the start count changed: nothing the player set was lost or replaced
        const std::string expected =
            file == PersistFile ? std::string("StartCount = 6;") : "\xEF\xBB\xBF" + content;
        CHECK(ReadFile(folder.Path / "mine" / file) == expected);
    }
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
    // Nothing of the new files is left beside the old ones
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path))
        ++entries;
    CHECK(entries == UserFiles.size() + 2);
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
