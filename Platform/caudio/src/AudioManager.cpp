#include "caudio/cAudio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace cAudio {
namespace {

//! Output samples: signed 16-bit stereo
constexpr int OUTPUT_CHANNELS = 2;
constexpr int OUTPUT_FRAME_BYTES = 2 * OUTPUT_CHANNELS;
//! The output rate when the caller lets the library choose, and while no device is open
constexpr int DEFAULT_RATE = 48000;
//! Frames mixed in one step while no device is open
constexpr int SILENT_CHUNK_FRAMES = 4096;
//! Bytes asked of a decoder at a time
constexpr int DECODE_CHUNK_BYTES = 4096;
//! The fastest a source is mixed, whatever higher pitch it was given
constexpr float MAX_PITCH = 64.f;

int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int ChannelCount(AudioFormats format) {
    return format == EAF_8BIT_MONO || format == EAF_16BIT_MONO ? 1 : 2;
}

std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

//! The manager's log: an HTML page, one paragraph a line, flushed as written. Written from the
//! manager's caller only, never from the mixing thread.
class HtmlLog {
public:
    explicit HtmlLog(const std::string& path) {
        if (path.empty())
            return;
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        std::error_code ignored;
        if (!parent.empty())
            std::filesystem::create_directories(parent, ignored);
        File.open(path, std::ios::trunc);
        File << "<html><head><title>cAudio Log</title></head><body>\n" << std::flush;
    }

    ~HtmlLog() {
        if (File)
            File << "</body></html>\n";
    }

    void Info(const std::string& text) { Write("info", text); }
    void Warning(const std::string& text) { Write("warning", text); }
    void Error(const std::string& text) { Write("error", text); }

private:
    void Write(const char* level, const std::string& text) {
        if (File)
            File << "<p class=\"" << level << "\">" << EscapeHtml(text) << "</p>\n" << std::flush;
    }

    std::ofstream File;
};

class Listener : public IListener {
public:
    Listener() {
        Direction.z = -1.f;
        Up.y = 1.f;
    }

    void setPosition(const cVector3& position) override { Position = position; }
    void move(const cVector3& position) override {
        Velocity = {position.x - Position.x, position.y - Position.y, position.z - Position.z};
        Position = position;
    }
    void setDirection(const cVector3& direction) override { Direction = direction; }
    void setUpVector(const cVector3& up) override { Up = up; }
    cVector3 getPosition() const override { return Position; }
    cVector3 getVelocity() const override { return Velocity; }
    cVector3 getDirection() const override { return Direction; }
    cVector3 getUpVector() const override { return Up; }

private:
    cVector3 Position;
    cVector3 Velocity;
    cVector3 Direction;
    cVector3 Up;
};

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

//! Adds the playing sounds together, on SDL's audio thread while a device is open, else on the
//! caller's thread for the time that passed on the silent clock
class Mixer {
public:
    Mixer() : Clock(&SteadyMicroseconds), LastSilentTime(Clock()) {}

    mutable std::mutex Lock;
    std::vector<Source*> Sources;
    float MasterVolume = 1.f;

    //! Opens the device and starts mixing into it
    //! \returns an empty text on success, else the reason
    std::string Open(const char* deviceName, int frequency) {
        CatchUp();

        SDL_AudioSpec wanted{};
        wanted.freq = frequency > 0 ? frequency : DEFAULT_RATE;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = OUTPUT_CHANNELS;
        wanted.samples = 1024;
        wanted.callback = &Mixer::DeviceCallback;
        wanted.userdata = this;

        SDL_AudioSpec obtained{};
        const SDL_AudioDeviceID device =
            SDL_OpenAudioDevice(deviceName, 0, &wanted, &obtained,
                                frequency > 0 ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device == 0)
            return SDL_GetError();

        {
            std::lock_guard<std::mutex> guard(Lock);
            Device = device;
            SetRate(obtained.freq);
        }
        SDL_PauseAudioDevice(device, 0);
        return {};
    }

    bool IsOpen() const { return Device != 0; }

    void Close() {
        if (Device == 0)
            return;
        // Waits for the mixing thread; so the lock must not be held
        SDL_CloseAudioDevice(Device);
        std::lock_guard<std::mutex> guard(Lock);
        Device = 0;
        SetRate(DEFAULT_RATE);
        LastSilentTime = Clock();
    }

    void SetClock(SilentClock clock) {
        std::lock_guard<std::mutex> guard(Lock);
        Clock = std::move(clock);
        LastSilentTime = Clock();
    }

    //! Without a device: plays the time passed on the clock into nothing, so that sounds end
    void CatchUp() {
        std::lock_guard<std::mutex> guard(Lock);
        if (Device != 0)
            return;

        const int64_t now = Clock();
        int64_t frames = (now - LastSilentTime) * Rate / 1000000;
        if (frames <= 0)
            return;
        LastSilentTime += frames * 1000000 / Rate;

        while (frames > 0 && AnyPlaying()) {
            const int step = static_cast<int>(std::min<int64_t>(frames, SILENT_CHUNK_FRAMES));
            MixLocked(step);
            frames -= step;
        }
    }

    void Add(Source* source) {
        std::lock_guard<std::mutex> guard(Lock);
        Sources.push_back(source);
    }

    void Remove(Source* source) {
        std::lock_guard<std::mutex> guard(Lock);
        Sources.erase(std::remove(Sources.begin(), Sources.end(), source), Sources.end());
    }

private:
    static void DeviceCallback(void* userdata, Uint8* stream, int length) {
        auto* mixer = static_cast<Mixer*>(userdata);
        std::lock_guard<std::mutex> guard(mixer->Lock);
        const int frames = length / OUTPUT_FRAME_BYTES;
        mixer->MixLocked(frames);

        auto* output = reinterpret_cast<int16_t*>(stream);
        for (int i = 0; i < frames * OUTPUT_CHANNELS; ++i)
            output[i] = static_cast<int16_t>(std::clamp(mixer->Accumulated[i], -32768, 32767));
    }

    bool AnyPlaying() const {
        return std::any_of(Sources.begin(), Sources.end(), [](const Source* source) {
            return source->State == Source::STATE::Playing;
        });
    }

    void MixLocked(int frames) {
        Accumulated.assign(static_cast<size_t>(frames) * OUTPUT_CHANNELS, 0);
        for (Source* source : Sources) {
            if (source->State == Source::STATE::Playing)
                source->MixInto(Accumulated, frames, Rate, MasterVolume);
        }
    }

    void SetRate(int rate) { Rate = rate; }

    SDL_AudioDeviceID Device = 0;
    int Rate = DEFAULT_RATE;
    SilentClock Clock;
    int64_t LastSilentTime;
    std::vector<int32_t> Accumulated;
};

bool Source::play() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (!Decoder->isValid())
        return false;
    State = STATE::Playing;
    return true;
}

bool Source::play2d(const bool& toLoop) {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (!Decoder->isValid())
        return false;
    Looping = toLoop;
    State = STATE::Playing;
    return true;
}

bool Source::pause() {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (State == STATE::Playing)
        State = STATE::Paused;
    return State == STATE::Paused;
}

void Source::stop() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    State = STATE::Stopped;
    Rewind();
}

void Source::loop(const bool& toLoop) {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Looping = toLoop;
}

bool Source::seek(const float& seconds, bool relative) {
    if (!std::isfinite(seconds))
        return false;
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (!Decoder->isSeekingSupported())
        return false;

    // Relative to what is heard, not to what was decoded ahead
    const float target = relative ? PlayedTime() + seconds : seconds;
    if (!Decoder->seek(std::max(target, 0.f), false))
        return false;
    DropDecoded();
    return true;
}

float Source::getTotalAudioTime() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Decoder->getTotalTime();
}

int Source::getTotalAudioSize() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Decoder->getTotalSize();
}

int Source::getCompressedAudioSize() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Decoder->getCompressedSize();
}

float Source::getCurrentAudioTime() {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return PlayedTime();
}

int Source::getCurrentAudioPosition() {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return PlayedPosition(Decoder->getCurrentPosition());
}

int Source::getCurrentCompressedAudioPosition() {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    // The library's decoders keep their samples uncompressed, so both positions move together
    return PlayedPosition(Decoder->getCurrentCompressedPosition());
}

bool Source::isValid() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Decoder->isValid();
}

bool Source::isPlaying() const {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return State == STATE::Playing;
}

bool Source::isPaused() const {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return State == STATE::Paused;
}

bool Source::isStopped() const {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return State == STATE::Stopped;
}

bool Source::isLooping() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Looping;
}

void Source::setPitch(const float& pitch) {
    if (!std::isfinite(pitch) || pitch <= 0.f)
        return;
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Pitch = pitch;
}

float Source::getPitch() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Pitch;
}

void Source::setVolume(const float& volume) {
    if (std::isnan(volume))
        return;
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Volume = std::clamp(volume, 0.f, 1.f);
}

float Source::getVolume() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Volume;
}

float Source::calculateGain() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Volume * Owner.MasterVolume;
}

void Source::Set(float PlacedSoundValues::*value, float to) {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Placed.*value = to;
}

float Source::Get(float PlacedSoundValues::*value) const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Placed.*value;
}

void Source::DropDecoded() {
    Drained = false;
    Pending.clear();
    Phase = 0.0;
}

void Source::Rewind() {
    DropDecoded();
    if (Decoder->isSeekingSupported())
        Decoder->setPosition(0, false);
}

double Source::UnplayedFrames() const {
    return std::max(0.0, double(PendingFrames()) - Phase);
}

int Source::PlayedPosition(int decoderposition) const {
    const int64_t ahead = std::llround(UnplayedFrames()) * getFrameSize(Decoder->getFormat());
    int64_t position = int64_t(decoderposition) - ahead;
    // A looping sound may have read past its end into its start
    const int total = Decoder->getTotalSize();
    if (position < 0 && total > 0)
        position += total;
    return static_cast<int>(std::max<int64_t>(position, 0));
}

float Source::PlayedTime() const {
    const float decoded = Decoder->getCurrentTime();
    const int frequency = Decoder->getFrequency();
    if (decoded < 0.f || frequency <= 0)
        return decoded;

    double time = double(decoded) - UnplayedFrames() / frequency;
    const float total = Decoder->getTotalTime();
    if (time < 0.0 && total > 0.f)
        time += total;
    return static_cast<float>(std::max(time, 0.0));
}

bool Source::Fill() {
    if (!Decoder->isValid()) {
        Drained = true;
        return false;
    }

    const AudioFormats format = Decoder->getFormat();
    const int frame = getFrameSize(format);
    Decoded.resize(DECODE_CHUNK_BYTES);
    int read =
        Decoder->readAudioData(Decoded.data(), DECODE_CHUNK_BYTES - DECODE_CHUNK_BYTES % frame);
    read = std::clamp(read, 0, DECODE_CHUNK_BYTES);

    if (read == 0) {
        // A stream of unknown length may just have nothing yet: silence until it has
        if (Decoder->getTotalSize() < 0)
            return false;
        if (Looping && Decoder->getTotalSize() > 0 && Decoder->setPosition(0, false))
            return true;
        Drained = true;
        return false;
    }

    const bool eightBit = format == EAF_8BIT_MONO || format == EAF_8BIT_STEREO;
    const int channels = ChannelCount(format);
    for (int at = 0; at + frame <= read; at += frame) {
        for (int channel = 0; channel < OUTPUT_CHANNELS; ++channel) {
            const int offset = at + (channels == 1 ? 0 : channel) * (eightBit ? 1 : 2);
            int16_t sample = 0;
            if (eightBit) {
                sample = static_cast<int16_t>((Decoded[offset] - 128) * 256);
            } else {
                std::memcpy(&sample, &Decoded[offset], 2);
            }
            Pending.push_back(sample);
        }
    }
    return true;
}

void Source::MixInto(std::vector<int32_t>& accumulated, int frames, int rate, float gain) {
    const int frequency = Decoder->getFrequency();
    if (frequency <= 0 || rate <= 0) {
        // Nothing can be played of it
        State = STATE::Stopped;
        return;
    }

    const double step = double(frequency) / rate * std::min(Pitch, MAX_PITCH);
    const float scale = gain * Volume;
    for (int i = 0; i < frames; ++i) {
        size_t index = static_cast<size_t>(Phase);
        // Two frames to blend between, unless the sound has no more
        while (index + 1 >= PendingFrames() && !Drained) {
            if (!Fill())
                break;
        }

        if (index >= PendingFrames()) {
            if (Drained) {
                State = STATE::Stopped;
                Rewind();
            }
            // Else the stream has nothing yet: silence
            break;
        }

        const size_t next = std::min(index + 1, PendingFrames() - 1);
        const double fraction = Phase - double(index);
        for (int channel = 0; channel < OUTPUT_CHANNELS; ++channel) {
            const double from = Pending[index * OUTPUT_CHANNELS + channel];
            const double to = Pending[next * OUTPUT_CHANNELS + channel];
            accumulated[static_cast<size_t>(i) * OUTPUT_CHANNELS + channel] +=
                static_cast<int32_t>((from + (to - from) * fraction) * scale);
        }
        Phase += step;
    }

    // Forget the frames played
    const size_t played = std::min(static_cast<size_t>(Phase), PendingFrames());
    Pending.erase(Pending.begin(),
                  Pending.begin() + static_cast<ptrdiff_t>(played * OUTPUT_CHANNELS));
    Phase -= double(played);
}

class AudioManager : public IAudioManager {
public:
    AudioManager(const char* logFilePath, bool verboseLog)
        : Log(logFilePath ? logFilePath : ""), Verbose(verboseLog) {
        Log.Info("Audio manager created");
    }

    ~AudioManager() override {
        shutDown();
        releaseAllSources();
        Log.Info("Audio manager destroyed");
    }

    bool initialize(const char* deviceName, int outputFrequency, int) override {
        shutDown();

        const std::string name = deviceName ? deviceName : "";
        Log.Info("Initializing with device: " + (name.empty() ? "(default)" : name));
        bool driverStarted = false;
        std::string driverError;
        std::string error;
        runOnSDLThread([&] {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                driverError = SDL_GetError();
                return;
            }
            driverStarted = true;
            error = TheMixer.Open(name.empty() ? nullptr : name.c_str(), outputFrequency);
            if (!error.empty())
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
        });
        if (!driverStarted) {
            Log.Error("Audio driver failed to start: " + driverError);
            return false;
        }
        if (!error.empty()) {
            Log.Error("Failed to open audio device: " + error);
            return false;
        }
        Log.Info("Audio device opened");
        return true;
    }

    void shutDown() override {
        if (!TheMixer.IsOpen())
            return;
        TheMixer.Close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        Log.Info("Audio device closed");
    }

    bool isInitialized() const override { return TheMixer.IsOpen(); }

    void update() override {
        TheMixer.CatchUp();
        FreeEndedManagedSources();
    }

    IListener* getListener() override { return &TheListener; }

    void setMasterVolume(float volume) override {
        std::lock_guard<std::mutex> guard(TheMixer.Lock);
        TheMixer.MasterVolume = std::clamp(volume, 0.f, 1.f);
    }

    float getMasterVolume() const override {
        std::lock_guard<std::mutex> guard(TheMixer.Lock);
        return TheMixer.MasterVolume;
    }

    IAudioSource* play2D(const char* filename, bool playLooped, bool startPaused) override {
        update();

        const std::string path = filename ? filename : "";
        std::string extension = std::filesystem::path(path).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".wav") {
            Log.Error("No decoder for the file type of: " + path);
            return nullptr;
        }

        std::ifstream file(path, std::ios::binary);
        if (!file) {
            Log.Error("Could not open file: " + path);
            return nullptr;
        }
        const std::string bytes{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};

        auto* data = new MemorySource(bytes.data(), static_cast<int>(bytes.size()));
        auto* decoder = new WavDecoder(data);
        data->drop();
        if (!decoder->isDecoded()) {
            Log.Error("Could not decode " + path + ": " + decoder->getError());
            decoder->drop();
            return nullptr;
        }

        const bool managed = !playLooped && !startPaused;
        Source* source = AddSource(path, decoder, managed);
        if (!startPaused)
            source->play2d(playLooped);
        return managed ? nullptr : source;
    }

    IAudioSource* createFromAudioDecoder(const char* name, const char* sourceName,
                                         IAudioDecoder* decoder) override {
        update();
        if (!decoder) {
            Log.Error("createFromAudioDecoder: no decoder");
            return nullptr;
        }
        if (Verbose) {
            Log.Info(std::string("Source from decoder of ") + (sourceName ? sourceName : "") +
                     " (" + decoder->getType() + ")");
        }
        return AddSource(name ? name : "", decoder, false);
    }

    void release(IAudioSource* source) override {
        auto found = std::find_if(Owned.begin(), Owned.end(),
                                  [source](const auto& owned) { return owned.get() == source; });
        if (found == Owned.end())
            return;
        Free(found);
    }

    void releaseAllSources() override {
        while (!Owned.empty())
            Free(Owned.begin());
    }

    void setSilentClock(SilentClock clock) override { TheMixer.SetClock(std::move(clock)); }

private:
    Source* AddSource(const std::string& name, IAudioDecoder* decoder, bool managed) {
        Owned.push_back(std::make_unique<Source>(TheMixer, name, decoder, managed));
        Source* source = Owned.back().get();
        TheMixer.Add(source);
        if (Verbose)
            Log.Info("Created source: " + name);
        return source;
    }

    void Free(std::list<std::unique_ptr<Source>>::iterator source) {
        TheMixer.Remove(source->get());
        if (Verbose)
            Log.Info("Released source: " + (*source)->getName());
        Owned.erase(source);
    }

    void FreeEndedManagedSources() {
        for (auto it = Owned.begin(); it != Owned.end();) {
            auto next = std::next(it);
            if ((*it)->IsManaged() && (*it)->isStopped())
                Free(it);
            it = next;
        }
    }

    HtmlLog Log;
    const bool Verbose;
    Listener TheListener;
    Mixer TheMixer;
    std::list<std::unique_ptr<Source>> Owned;
};

} // namespace

IAudioManager* createAudioManager(bool initializeDefault, const char* logFilePath,
                                  bool verboseLog) {
    auto* manager = new AudioManager(logFilePath, verboseLog);
    if (initializeDefault)
        manager->initialize(nullptr, -1, 4);
    return manager;
}

void destroyAudioManager(IAudioManager* manager) {
    delete manager;
}

} // namespace cAudio
