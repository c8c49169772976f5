#include "ProceduralSound.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"

namespace Korvanesh {

ProceduralSoundData::pointer ProceduralSoundData::Create(DataCallback callback,
                                                         SoundProperties&& properties) {
    if (!callback)
        throw InvalidArgument("ProceduralSoundData: no data callback given");
    // The new object's first reference goes to the pointer
    return pointer(new ProceduralSoundData(std::move(callback), std::move(properties)), false);
}

ProceduralSoundData::ProceduralSoundData(DataCallback callback, SoundProperties&& properties)
    : Properties(std::move(properties)), Callback(std::move(callback)) {}

int ProceduralSoundData::ReadAudioData(void* output, int amount) {
    Lock guard(Mutex);
    // A reader that saw the data valid just before the producer detached gets nothing: the
    // producer may have freed what the callback reads
    if (Detached)
        return 0;
    return Callback(output, amount);
}

void ProceduralSoundData::Detach() {
    Lock guard(Mutex);
    Detached = true;
}

namespace Sound {

ProceduralSoundStream::ProceduralSoundStream(ProceduralSoundData::pointer data)
    : cAudio::IAudioDecoder(nullptr), Data(std::move(data)) {
    KORVANESH_ASSERT(Data, "ProceduralSoundStream created without data source");
}

cAudio::AudioFormats ProceduralSoundStream::getFormat() {
    return Data->GetProperties().Format;
}

int ProceduralSoundStream::getFrequency() {
    return Data->GetProperties().SampleRate;
}

bool ProceduralSoundStream::isValid() {
    return Data->IsValid();
}

int ProceduralSoundStream::readAudioData(void* output, int amount) {
    return Data->ReadAudioData(output, amount);
}

} // namespace Sound
} // namespace Korvanesh
