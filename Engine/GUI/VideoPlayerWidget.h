#pragma once
// A widget that shows a video
#include "GUI/BaseVideoPlayer.h"
#include "GUI/Widget.h"

#include <boost/intrusive_ptr.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Korvanesh::GUI {

//! Shows a video as its layer's texture and says when the video is over. Idle, then playing
//! after a successful Play, then idle again once the video ended or was stopped, when the end
//! callback runs: at most once per successful Play. Main thread only.
class VideoPlayerWidget : public Widget {
public:
    //! \exception InvalidArgument for a null player
    static boost::intrusive_ptr<VideoPlayerWidget> Create(std::unique_ptr<BaseVideoPlayer> player);

    //! Does nothing
    void Tick() override {}

    //! Plays the file and shows its texture as the container layer's texture. Put the widget in
    //! a layer first: without one nothing is shown, though the end callback still runs.
    //! \returns false, with nothing changed, when the player cannot play the file
    bool Play(const std::string& file);
    //! Stops the player and ends the video as its end would
    void Stop();
    //! Replaces the function called when a played video ends or is stopped; an empty function
    //! clears it
    void SetEndCallback(std::function<void()> callback);

    bool IsPlaying() const { return Playing; }

    void OnAddedToContainer(WidgetLayer* layer) override;
    //! Takes the video off the screen and forgets the layer
    void OnRemovedFromContainer(WidgetLayer* layer) override;

protected:
    explicit VideoPlayerWidget(std::unique_ptr<BaseVideoPlayer> player);

    //! Takes the texture off the screen; when playing, goes idle and calls the end callback
    void _OnPlaybackEnded();

private:
    //! Reports the texture for the container's render order to its manager, when in a layer
    void _ShowTexture(const bs::HTexture& texture);

    std::unique_ptr<BaseVideoPlayer> Player;
    bool Playing = false;
    std::function<void()> EndCallback;
    WidgetLayer* Container = nullptr;
};

} // namespace Korvanesh::GUI
