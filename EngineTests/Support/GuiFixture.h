#pragma once
#include "GUI/BaseVideoPlayer.h"
#include "GUI/GuiManager.h"
#include "Rendering/Window.h"
#include "Support/GraphicsFixture.h"

#include "bsf/CoreThread.h"
#include "bsf/Renderer.h"
#include "bsf/Texture.h"

#include <memory>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! A player that plays any file it is told to, or none, and reaches the end when a test says
//! so. Its record outlives it, so that tests see it destroyed.
class TestVideoPlayer : public GUI::BaseVideoPlayer {
public:
    struct Record {
        std::vector<std::string> Calls;
        bool Destroyed = false;
    };

    TestVideoPlayer(std::shared_ptr<Record> record, bool canplay)
        : Calls(std::move(record)), CanPlay(canplay) {}
    ~TestVideoPlayer() override { Calls->Destroyed = true; }

    bool Play(const std::string& file) override {
        Calls->Calls.push_back("play " + file);
        if (!CanPlay)
            return false;
        Texture = bs::Texture::create(bs::PixelData(2, 2));
        return true;
    }
    void Stop() override {
        Calls->Calls.push_back("stop");
        Texture = bs::HTexture();
    }
    bs::HTexture GetTexture() const override { return Texture; }

    //! The end of the stream: the player stops itself and tells who listens
    void ReachEnd() {
        Stop();
        OnPlaybackEnded.Call(boost::intrusive_ptr<NamedVars>());
    }

    bs::HTexture Texture;

private:
    std::shared_ptr<Record> Calls;
    const bool CanPlay;
};

//! A manager whose cutscenes play on TestVideoPlayers, and to which tests add layers of their
//! own
class TestGuiManager : public GUI::GuiManager {
public:
    using GuiManager::_AppendLayer;

    //! The records of the players made so far, oldest first
    std::vector<std::shared_ptr<TestVideoPlayer::Record>> Players;
    TestVideoPlayer* LastPlayer = nullptr;
    //! Whether the next players can play their files
    bool PlayersCanPlay = true;

protected:
    std::unique_ptr<GUI::BaseVideoPlayer> _MakeVideoPlayer() override {
        Players.push_back(std::make_shared<TestVideoPlayer::Record>());
        auto player = std::make_unique<TestVideoPlayer>(Players.back(), PlayersCanPlay);
        LastPlayer = player.get();
        return player;
    }
};

//! A started renderer with one window
class GuiFixture : public GraphicsFixture {
public:
    GuiFixture() : Started(Renderer.Init(&Definition)), MainWindow(&Renderer, &Definition) {}

    //! The overlay textures that the next frame draws, in drawing order
    std::vector<std::shared_ptr<bs::ct::Texture>> NextFrameOverlays() {
        Renderer.Frame();
        bs::gCoreThread().submitAll(true);
        const bs::FrameRecord frame = bs::RendererManager::instance().getActive()->getLastFrame();
        std::vector<std::shared_ptr<bs::ct::Texture>> overlays;
        if (!frame.views.empty()) {
            for (const bs::RecordedDraw& draw : frame.views[0].draws)
                overlays.push_back(draw.textures.at("image"));
        }
        return overlays;
    }

    const bool Started;
    Window MainWindow;
};

} // namespace Korvanesh::Test
