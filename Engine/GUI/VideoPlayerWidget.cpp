#include "GUI/VideoPlayerWidget.h"

#include "Common/Exceptions.h"
#include "GUI/GuiManager.h"
#include "GUI/LambdaDelegateSlot.h"
#include "GUI/WidgetLayer.h"

#include "bsf/Texture.h"

namespace Korvanesh::GUI {

boost::intrusive_ptr<VideoPlayerWidget>
VideoPlayerWidget::Create(std::unique_ptr<BaseVideoPlayer> player) {
    if (!player)
        throw InvalidArgument("VideoPlayerWidget: the player is null");

    // The object's first reference is handed over
    return boost::intrusive_ptr<VideoPlayerWidget>(new VideoPlayerWidget(std::move(player)), false);
}

VideoPlayerWidget::VideoPlayerWidget(std::unique_ptr<BaseVideoPlayer> player)
    : Player(std::move(player)) {
    // The player, and with it the slot, lives no longer than this widget
    Player->OnPlaybackEnded.Register(boost::intrusive_ptr<BaseDelegateSlot>(
        new LambdaDelegateSlot(
            [this](const boost::intrusive_ptr<NamedVars>&) { _OnPlaybackEnded(); }),
        false));
}

bool VideoPlayerWidget::Play(const std::string& file) {
    if (!Player->Play(file))
        return false;

    Playing = true;
    _ShowTexture(Player->GetTexture());
    return true;
}

void VideoPlayerWidget::Stop() {
    Player->Stop();
    _OnPlaybackEnded();
}

void VideoPlayerWidget::SetEndCallback(std::function<void()> callback) {
    EndCallback = std::move(callback);
}

void VideoPlayerWidget::OnAddedToContainer(WidgetLayer* layer) {
    Container = layer;
}

void VideoPlayerWidget::OnRemovedFromContainer(WidgetLayer*) {
    _ShowTexture(bs::HTexture());
    // The layer may be gone before this widget
    Container = nullptr;
}

void VideoPlayerWidget::_OnPlaybackEnded() {
    _ShowTexture(bs::HTexture());

    if (!Playing)
        return;
    Playing = false;

    if (EndCallback) {
        // A copy, as the callback may replace itself while it runs
        const std::function<void()> callback = EndCallback;
        callback();
    }
}

void VideoPlayerWidget::_ShowTexture(const bs::HTexture& texture) {
    if (Container)
        Container->GetGuiManager()->NotifyAboutLayer(Container->GetRenderOrder(), texture);
}

} // namespace Korvanesh::GUI
