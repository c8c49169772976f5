#pragma once
// What the GUI's video widget needs of the player that decodes its video
#include "Common/ErrorReporter.h"
#include "Common/Logger.h"
#include "Events/Delegate.h"

#include "bsf/Forward.h"

#include <memory>
#include <string>
#include <utility>

namespace Korvanesh::GUI {

//! A player that shows a video file in a renderer texture. Main thread only; a player's own
//! threads may write to its log.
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

    //! The log that the player's lines go to from the next Play on, which the player keeps;
    //! without one they go to the process's log. It must take lines from any thread.
    void SetLog(std::shared_ptr<LErrorReporter> log) { Log = std::move(log); }

    //! Called with the value "oldvideo", the file that played, when the video reaches its end;
    //! the player is idle by then
    Delegate OnPlaybackEnded;

protected:
    LErrorReporter& _Log() const { return Log ? *Log : Logger::Log(); }

private:
    std::shared_ptr<LErrorReporter> Log;
};

} // namespace Korvanesh::GUI
