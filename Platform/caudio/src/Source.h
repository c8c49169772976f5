#pragma once
// A sound of the audio manager, as the mixer plays it
#include "OutputFormat.h"

#include "caudio/cAudio.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace cAudio::detail {

class Mixer;

//! What a source keeps of placed sound; a flat mixer hears none of it. The starting values are
//! those of a source that nothing has changed.
struct PlacedSoundValues {
    float RolloffFactor = 1.f;
    float Strength = 1.f;
    float MinDistance = 1.f;
    float MaxDistance = std::numeric_limits<float>::max();
    float MinVolume = 0.f;
    float MaxVolume = 1.f;
    float InnerConeAngle = 360.f;
    float OuterConeAngle = 360.f;
    float OuterConeVolume = 0.f;
    float DopplerStrength = 1.f;
};

//! A sound of the mixer. Its play state, values and decoder are guarded by the mixer's lock, as
//! the mixing thread reads them.
class Source : public IAudioSource {
public:
    Source(Mixer& mixer, std::string name, IAudioDecoder* decoder, bool managed)
        : Owner(mixer), Name(std::move(name)), Decoder(decoder), Managed(managed) {}

    ~Source() override { Decoder->drop(); }

    bool play() override;
    bool play2d(const bool& toLoop) override;
    bool pause() override;
    void stop() override;
    void loop(const bool& toLoop) override;
    bool seek(const float& seconds, bool relative) override;

    float getTotalAudioTime() override;
    int getTotalAudioSize() override;
    int getCompressedAudioSize() override;
    float getCurrentAudioTime() override;
    int getCurrentAudioPosition() override;
    int getCurrentCompressedAudioPosition() override;

    bool isValid() const override;
    bool isPlaying() const override;
    bool isPaused() const override;
    bool isStopped() const override;
    bool isLooping() const override;
    [[nodiscard]] bool isLoading() const override;

    void setRolloffFactor(const float& rolloff) override {
        Set(&PlacedSoundValues::RolloffFactor, rolloff);
    }
    void setStrength(const float& soundstrength) override {
        Set(&PlacedSoundValues::Strength, soundstrength);
    }
    void setMinDistance(const float& minDistance) override {
        Set(&PlacedSoundValues::MinDistance, minDistance);
    }
    void setMaxAttenuationDistance(const float& maxDistance) override {
        Set(&PlacedSoundValues::MaxDistance, maxDistance);
    }
    void setPitch(const float& pitch) override;
    void setVolume(const float& volume) override;
    void setMinVolume(const float& minVolume) override {
        Set(&PlacedSoundValues::MinVolume, minVolume);
    }
    void setMaxVolume(const float& maxVolume) override {
        Set(&PlacedSoundValues::MaxVolume, maxVolume);
    }
    void setInnerConeAngle(const float& innerAngle) override {
        Set(&PlacedSoundValues::InnerConeAngle, innerAngle);
    }
    void setOuterConeAngle(const float& outerAngle) override {
        Set(&PlacedSoundValues::OuterConeAngle, outerAngle);
    }
    void setOuterConeVolume(const float& outerVolume) override {
        Set(&PlacedSoundValues::OuterConeVolume, outerVolume);
    }
    void setDopplerStrength(const float& dstrength) override {
        Set(&PlacedSoundValues::DopplerStrength, dstrength);
    }

    bool isRelative() const override { return true; }
    float getRolloffFactor() const override { return Get(&PlacedSoundValues::RolloffFactor); }
    float getStrength() const override { return Get(&PlacedSoundValues::Strength); }
    float getMinDistance() const override { return Get(&PlacedSoundValues::MinDistance); }
    float getMaxDistance() const override { return Get(&PlacedSoundValues::MaxDistance); }
    float calculateGain() const override;
    float getPitch() const override;
    float getVolume() const override;
    float getMinVolume() const override { return Get(&PlacedSoundValues::MinVolume); }
    float getMaxVolume() const override { return Get(&PlacedSoundValues::MaxVolume); }
    float getInnerConeAngle() const override { return Get(&PlacedSoundValues::InnerConeAngle); }
    float getOuterConeAngle() const override { return Get(&PlacedSoundValues::OuterConeAngle); }
    float getOuterConeVolume() const override { return Get(&PlacedSoundValues::OuterConeVolume); }
    float getDopplerStrength() const override { return Get(&PlacedSoundValues::DopplerStrength); }

    const std::string& getName() const override { return Name; }

    bool IsManaged() const { return Managed; }

    // The mixer's side, called with its lock held

    enum class STATE { Stopped, Playing, Paused };

    //! Adds up to frames output frames of this sound, resampled to the output rate at the
    //! source's pitch, to accumulated
    void MixInto(std::vector<int32_t>& accumulated, int frames, int rate, float gain);

    STATE State = STATE::Stopped;
    bool Looping = false;
    float Volume = 1.f;
    float Pitch = 1.f;

private:
    void Set(float PlacedSoundValues::*value, float to);
    float Get(float PlacedSoundValues::*value) const;

    //! Decodes one more block into Pending
    //! \returns false when the decoder had nothing now
    bool Fill();
    //! Forgets what was decoded ahead, for the decoder's new position
    void DropDecoded();
    void Rewind();
    size_t PendingFrames() const { return Pending.size() / OUTPUT_CHANNELS; }
    //! Frames decoded ahead of the playing position
    double UnplayedFrames() const;
    //! The decoder's byte position moved back to the playing position
    int PlayedPosition(int decoderposition) const;
    float PlayedTime() const;

    Mixer& Owner;
    const std::string Name;
    IAudioDecoder* const Decoder;
    const bool Managed;
    PlacedSoundValues Placed;
    //! Decoded samples not played yet, as 16-bit stereo at the decoder's rate
    std::vector<int16_t> Pending;
    //! The playing position in Pending, in frames with the fraction between two frames
    double Phase = 0.0;
    //! The decoder gave its last bytes; the sound stops once Pending is played
    bool Drained = false;
    std::vector<uint8_t> Decoded;
};

} // namespace cAudio::detail
