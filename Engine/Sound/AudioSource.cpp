/*
 * Forwards playback calls to one source of the audio library; without a source they do nothing or
 * return false.
 */
#include "AudioSource.h"

#include "Common/Define.h"
#include "Handlers/IDFactory.h"
#include "Sound/SoundDevice.h"

#include <caudio/cAudio.h>

namespace Korvanesh {

AudioSource::AudioSource(cAudio::IAudioSource* source, SoundDevice* owner)
    : ID(IDFactory::GetID()), Source(source), Owner(owner) {
    KORVANESH_ASSERT(Owner, "AudioSource must be associated with a SoundDevice");
}

AudioSource::~AudioSource() {
    // The source goes back through the manager that the device holds, so nothing is released once
    // that is null. Owner itself is used unchecked and must still be alive here.
    if (Source && Owner->GetAudioManager())
        Owner->GetAudioManager()->release(Source);
}

bool AudioSource::Play2D() {
    if (!Source)
        return false;
    return Source->play2d(false);
}

void AudioSource::Pause() {
    if (Source)
        Source->pause();
}

void AudioSource::Stop() {
    if (Source)
        Source->stop();
}

bool AudioSource::IsPlaying() const {
    return Source && Source->isPlaying();
}

bool AudioSource::IsLoading() const {
    return Source && Source->isLoading();
}

void AudioSource::SetVolume(float volume) {
    if (Source)
        Source->setVolume(volume);
}

} // namespace Korvanesh
