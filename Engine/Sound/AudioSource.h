#pragma once
// One playing sound of the engine's sound device
#include "Common/ReferenceCounted.h"

#include <boost/intrusive_ptr.hpp>

namespace cAudio {
class IAudioSource;
} // namespace cAudio

namespace Korvanesh {

class SoundDevice;

//! One sound of the audio library, held by scripts, pages and the device that made it. It gives
//! its library source back on destruction, so it must not outlive its device.
class AudioSource : public ReferenceCounted {
    friend SoundDevice;

public:
    using pointer = boost::intrusive_ptr<AudioSource>;

    //! Plays once, flat
    //! \returns false without a library source, else the library's result
    bool Play2D();
    //! Pauses where it is; nothing without a library source
    void Pause();
    //! Stops and rewinds; nothing without a library source
    void Stop();

    //! Unique in the process
    int GetID() const { return ID; }
    cAudio::IAudioSource* Get() const { return Source; }
    bool HasInternalSource() const { return Source != nullptr; }
    //! False without a library source
    bool IsPlaying() const;
    //! True while the library reads and decodes its file; it plays as asked once that is done.
    //! False without a library source.
    bool IsLoading() const;
    //! Nothing without a library source
    void SetVolume(float volume);

protected:
    //! Draws the ID; a null device, or a process without an IDFactory, ends the program
    AudioSource(cAudio::IAudioSource* source, SoundDevice* owner);
    //! Gives the library source back while the device still has its manager
    ~AudioSource() override;

private:
    const int ID;
    cAudio::IAudioSource* const Source;
    SoundDevice* const Owner;
};

} // namespace Korvanesh
