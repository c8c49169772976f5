#include "GUI/AudioSourceProxy.h"

#include "Common/Exceptions.h"
#include "Handlers/IDFactory.h"
#include "Sound/SoundDevice.h"

#include "Support/TempFolder.h"
#include "Support/WaveFile.h"

#include <catch2/catch.hpp>
#include <caudio/cAudio.h>

#include <cstdint>
#include <cstdlib>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("A page's sound proxy goes by the sound's ID and keeps it alive", "[gui][sound]") {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempFolder folder("SoundProxy");
    WriteWholeFile(folder.File("beep.wav"), MakeWav(8000, 800));
    IDFactory ids;
    SoundDevice device;
    REQUIRE(device.Init(true, false));
    // The silent output's clock stands still, so the sound plays until the test ends
    device.GetAudioManager()->setSilentClock([] { return int64_t(0); });

    AudioSource::pointer source = device.Play2DSound(folder.File("beep.wav"), false, true);
    REQUIRE(source);
    AudioSource* const sound = source.get();
    const int id = sound->GetID();

    // The proxy holds the one reference left, and the page knows it by the sound's ID
    const GUI::AudioSourceProxy::pointer proxy(new GUI::AudioSourceProxy(std::move(source)), false);
    CHECK(proxy->GetID() == id);
    CHECK(&proxy->GetSource() == sound);
    CHECK(sound->GetRefCount() == 1);
    CHECK(proxy->GetSource().Play2D());
    CHECK(sound->IsPlaying());

    // Another sound, another number
    const AudioSource::pointer other = device.Play2DSound(folder.File("beep.wav"), false, true);
    REQUIRE(other);
    const GUI::AudioSourceProxy::pointer another(new GUI::AudioSourceProxy(other), false);
    CHECK(another->GetID() == other->GetID());
    CHECK(another->GetID() != id);

    CHECK_THROWS_AS(GUI::AudioSourceProxy::pointer(new GUI::AudioSourceProxy(nullptr), false),
                    InvalidArgument);
}
