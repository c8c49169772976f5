#pragma once
// A sound that a page holds by number
#include "GUI/JSProxyable.h"
#include "Sound/AudioSource.h"

namespace Korvanesh::GUI {

//! The page-side holder of an engine sound: the page's proxy object knows it by the sound's ID,
//! and it keeps the sound alive while the page holds that object
class AudioSourceProxy : public JSProxyable {
public:
    using pointer = boost::intrusive_ptr<AudioSourceProxy>;

    //! Known by the source's ID
    //! \exception InvalidArgument for a null source
    explicit AudioSourceProxy(AudioSource::pointer source);

    AudioSource& GetSource() const { return *Source; }

private:
    const AudioSource::pointer Source;
};

} // namespace Korvanesh::GUI
