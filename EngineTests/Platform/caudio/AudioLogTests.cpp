#include "Support/ChildProcess.h"
#include "Support/NotAFile.h"
#include "Support/TempFolder.h"
#include "Support/WaveFile.h"

#include <catch2/catch.hpp>
#include <caudio/cAudio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Korvanesh::Test;

namespace {

//! Makes a manager with its log at the path, plays a sound silently and frees the manager, in a
//! child that a wait on the log's file would end after a minute. The child says "played" when the
//! sound is playing; it loops, so that however late the child looks, it has not ended.
ChildResult PlayInChild(const TempFolder& folder, const std::string& logPath) {
    WriteWholeFile(folder.File("beep.wav"), MakeWav(8000, 800));
    return RunInChildProcess([&] {
        alarm(60);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        cAudio::IAudioManager* manager = cAudio::createAudioManager(false, logPath.c_str());
        cAudio::IAudioSource* source = manager->play2D(folder.File("beep.wav").c_str(), true, true);
        if (source && source->play() && source->isPlaying())
            std::printf("played\n");
        cAudio::destroyAudioManager(manager);
    });
}

} // namespace

TEST_CASE("The audio log refuses what is not a regular file of its own, says so and the sound "
          "plays on",
          "[sound]") {
    TempFolder folder("AudioLogNotAFile");
    const std::string path = folder.File("cAudioLog.html");
    const NotAFile inPlace(GENERATE(from_range(NotAFile::Kinds())), path);
    INFO(inPlace.Describe());

    const ChildResult child = PlayInChild(folder, path);
    CHECK_FALSE(child.Signalled);
    CHECK(child.ExitCode == 0);
    CHECK(child.Output == "Cannot open log file \"" + path + "\" (" + inPlace.Reason() +
                              "), the audio library keeps no log\nplayed\n");
    CHECK(inPlace.Untouched());
}

TEST_CASE("The audio log starts anew in a regular file and may go into the null device",
          "[sound]") {
    TempFolder folder("AudioLogFile");
    const std::string path = folder.File("cAudioLog.html");
    WriteWholeFile(path, "the last run's log, longer than this run's first line\n");

    ChildResult child = PlayInChild(folder, path);
    CHECK(child.ExitCode == 0);
    CHECK(child.Output == "played\n");
    const std::string log = ReadWholeFile(path);
    CHECK(log.rfind("<html><head><title>cAudio Log</title></head><body>\n", 0) == 0);
    CHECK_THAT(log, Catch::EndsWith("</body></html>\n") && !Catch::Contains("last run"));

    child = PlayInChild(folder, "/dev/null");
    CHECK(child.ExitCode == 0);
    CHECK(child.Output == "played\n");
}
