#pragma once
// What the GUI's video widget needs of the player that decodes its video
#include "Events/Delegate.h"

#include "bsf/Forward.h"

#include <string>

namespace Korvanesh::GUI {

//! A player that shows a video file in a renderer texture. Main thread only.
class BaseVideoPlayer {
public:
    BaseVideoPlayer() = default;
    virtual ~BaseVideoPlayer() = default;

    BaseVideoPlayer(const BaseVideoPlayer&) = delete;
    BaseVideoPlayer& operator=(const BaseVideoPlayer&) = delete;

    //! Stops what plays and starts the file from its beginning
    //! \returns true when playback started; false, with the reason logged, when the file cannot
    //! be opened or decoded
    virtual bool Play(const std::string& file) = 0;
    //! Stops playback without calling OnPlaybackEnded; does nothing when idle
    virtual void Stop() = 0;
    //! The texture that shows the video, empty when stopped
    virtual bs::HTexture GetTexture() const = 0;

    //! Called with the value "oldvideo", the file that played, when the video reaches its end;
    //! the player is idle by then
    Delegate OnPlaybackEnded;
};

} // namespace Korvanesh::GUI
