// What the engine holds open stays its own: a child process it starts (the browser's web and
// network processes among them) inherits none of it. (The logs open their files only to write.)
#include "Handlers/IDFactory.h"
#include "Handlers/ResourceFolderListener.h"
#include "Networking/DatagramSocket.h"

#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>
#include <caudio/cAudio.h>

#include <SFML/Network/IpAddress.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A new program started from this process, writing what each of its descriptors names, a line
//! each (one that went while being listed names nothing)
ChildResult ChildDescriptors() {
    return RunInChildProcess([] {
        execl("/bin/sh", "sh", "-c", "for fd in /proc/$$/fd/*; do readlink \"$fd\" || true; done",
              static_cast<char*>(nullptr));
        _exit(127);
    });
}

} // namespace

TEST_CASE("A child process inherits no socket, log or watched folder of the engine",
          "[threading][filewatch]") {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempFolder folder("InheritedDescriptors");
    IDFactory ids;

    const std::unique_ptr<DatagramSocket> socket = CreateUdpSocket();
    REQUIRE(socket->Bind(0, sf::IpAddress::LocalHost));

    const std::string audioLog = folder.File("cAudioLog.html");
    cAudio::IAudioManager* audio = cAudio::createAudioManager(false, audioLog.c_str());

    const std::string watched = folder.File("watched.txt");
    WriteWholeFile(watched, "text");
    ResourceFolderListener listener({&watched}, [](const std::string&, ResourceFolderListener&) {});
    REQUIRE(listener.StartListening());

    const ChildResult child = ChildDescriptors();
    listener.StopListening();
    cAudio::destroyAudioManager(audio);

    const std::string& descriptors = child.Output;
    INFO(descriptors);
    REQUIRE(child.ExitCode == 0);
    // The child's own standard streams are there, so the list is the child's
    CHECK(descriptors.find("pipe:") != std::string::npos);
    CHECK(descriptors.find("socket:") == std::string::npos);
    CHECK(descriptors.find("inotify") == std::string::npos);
    CHECK(descriptors.find("eventfd") == std::string::npos);
    CHECK(descriptors.find(std::filesystem::canonical(folder.Path().string()).string()) ==
          std::string::npos);
}
