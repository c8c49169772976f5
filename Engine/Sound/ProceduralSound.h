#pragma once
// Sound whose samples engine code makes as it plays (video sound), read by the audio library's
// mixing thread
#include "Common/ReferenceCounted.h"
#include "Common/ThreadSafe.h"

#include <caudio/cAudio.h>

#include <atomic>
#include <functional>
#include <string>

namespace Korvanesh {

//! What the samples of a procedural sound are
struct SoundProperties {
    //! 8 or 16 bit, mono or stereo
    cAudio::AudioFormats Format = cAudio::EAF_16BIT_STEREO;
    //! Sample frames per second
    int SampleRate = 0;
    std::string SourceName;
};

//! The producer's side of a procedural sound, shared with the stream that the audio library
//! reads. The audio library's thread reads through ReadAudioData while the producer may call
//! Detach: both hold the data's mutex, so a detach waits for a read in progress.
class ProceduralSoundData : public ReferenceCounted, public ThreadSafe {
public:
    using pointer = boost::intrusive_ptr<ProceduralSoundData>;

    //! Fills at most the byte count of the output with whole sample frames in the data's Format
    //! and returns how many bytes it wrote. Runs on the audio library's thread with the data's
    //! mutex held; it must not throw.
    using DataCallback = std::function<int(void* output, int amount)>;

    //! \exception InvalidArgument for an empty callback, which could never give samples
    static pointer Create(DataCallback callback, SoundProperties&& properties);

    //! The callback's result for the output, called under the data's mutex; 0 without a call
    //! once detached
    int ReadAudioData(void* output, int amount);
    //! The producer gives no more samples: the data is invalid from now on
    void Detach();
    bool IsValid() const { return !Detached; }

    const SoundProperties& GetProperties() const { return Properties; }

protected:
    ProceduralSoundData(DataCallback callback, SoundProperties&& properties);
    ~ProceduralSoundData() override = default;

private:
    const SoundProperties Properties;
    //! Set under the mutex, read without it, never cleared
    std::atomic<bool> Detached{false};
    const DataCallback Callback;
};

namespace Sound {

//! The audio library's decoder over a ProceduralSoundData: reads its samples, never seeks, and
//! is valid while the data is not detached
class ProceduralSoundStream : public cAudio::IAudioDecoder {
public:
    //! A null data pointer ends the program
    explicit ProceduralSoundStream(ProceduralSoundData::pointer data);
    ~ProceduralSoundStream() override = default;

    cAudio::AudioFormats getFormat() override;
    int getFrequency() override;
    bool isSeekingSupported() override { return false; }
    bool isValid() override;
    int readAudioData(void* output, int amount) override;
    bool setPosition(int, bool) override { return false; }
    bool seek(float, bool) override { return false; }
    float getTotalTime() override { return -1.f; }
    int getTotalSize() override { return -1; }
    int getCompressedSize() override { return -1; }
    float getCurrentTime() override { return -1.f; }
    int getCurrentPosition() override { return -1; }
    int getCurrentCompressedPosition() override { return -1; }
    std::string getType() const override { return "Korvanesh::ProceduralSoundStream"; }

private:
    const ProceduralSoundData::pointer Data;
};

} // namespace Sound
} // namespace Korvanesh
