#pragma once
// Our own small audio library: a manager with its listener, the playback device list, sources
// made from files or from custom decoders, and a mixer that plays them through SDL's audio
// device, or silently at their own pace when no device is open.
//
// SDL's audio part is started by createAudioDeviceList and IAudioManager::initialize and stopped
// by freeing the list and destroyAudioManager. SDL does not guard its start-up, so a program that
// starts SDL parts on several threads holds its own start-up lock around these calls.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cAudio {

struct cVector3 {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
};

//! The sample layout of a decoder's output: unsigned 8-bit or signed 16-bit native-endian
//! samples, one channel or two interleaved (left first)
enum AudioFormats { EAF_8BIT_MONO = 0, EAF_8BIT_STEREO, EAF_16BIT_MONO, EAF_16BIT_STEREO };

//! Bytes of one sample frame (all channels) of the format
int getFrameSize(AudioFormats format);

enum IDeviceType { DT_PLAYBACK = 0, DT_RECORDING = 1 };

//! A reference count starting at 1; the last drop deletes the object. Not thread-safe: one
//! owner at a time.
class IRefCounted {
public:
    IRefCounted() = default;
    IRefCounted(const IRefCounted&) = delete;
    IRefCounted& operator=(const IRefCounted&) = delete;
    virtual ~IRefCounted() = default;

    virtual void grab() { ++RefCount; }
    //! \returns true when this dropped the last reference and the object was deleted
    virtual bool drop() {
        if (--RefCount == 0) {
            delete this;
            return true;
        }
        return false;
    }

    int getReferenceCount() const { return RefCount; }

private:
    int RefCount = 1;
};

//! Bytes that a decoder reads from
class IDataSource : public IRefCounted {
public:
    virtual int getSize() const = 0;
    //! The whole data; decoders parse it in one go
    virtual const uint8_t* getData() const = 0;
};

//! The bytes of a file or buffer, copied in
class MemorySource : public IDataSource {
public:
    MemorySource(const void* data, int size);

    int getSize() const override { return static_cast<int>(Bytes.size()); }
    const uint8_t* getData() const override {
        return reinterpret_cast<const uint8_t*>(Bytes.data());
    }

private:
    std::string Bytes;
};

//! Turns a data source (or samples made elsewhere) into samples. The manager reads a source's
//! decoder on its mixing thread.
class IAudioDecoder : public IRefCounted {
public:
    //! Takes a reference on the data source, which may be null
    explicit IAudioDecoder(IDataSource* stream);
    //! Drops the data source's reference
    ~IAudioDecoder() override;

    virtual AudioFormats getFormat() = 0;
    //! Sample frames per second
    virtual int getFrequency() = 0;
    virtual bool isSeekingSupported() = 0;
    //! False once the decoder can give no more data; the manager stops reading it
    virtual bool isValid() = 0;
    //! Fills at most amount bytes with whole sample frames
    //! \returns the bytes written; 0 at the end of a finite stream, or while a stream of unknown
    //! length has nothing yet
    virtual int readAudioData(void* output, int amount) = 0;
    //! Moves to the byte position, or by it when relative
    virtual bool setPosition(int position, bool relative) = 0;
    //! Moves to the second, or by it when relative
    virtual bool seek(float seconds, bool relative) = 0;
    //! Seconds of sound, -1 when unknown
    virtual float getTotalTime() = 0;
    //! Bytes of samples, -1 when unknown (an endless or procedural stream)
    virtual int getTotalSize() = 0;
    virtual int getCompressedSize() = 0;
    virtual float getCurrentTime() = 0;
    virtual int getCurrentPosition() = 0;
    virtual int getCurrentCompressedPosition() = 0;
    virtual std::string getType() const = 0;
    //! False while the decoder waits for its samples (a file read and decoded elsewhere): a source
    //! reading it is silent and keeps its place until then, and what the decoder tells of its
    //! sound is not known yet
    virtual bool isReady() { return true; }

protected:
    IDataSource* Stream = nullptr;
};

//! The largest sound file that the manager reads, and the most bytes of samples that one sound
//! may decode to: about six minutes of 16-bit stereo at 44.1 kHz. What would take more is
//! refused before it is read.
constexpr uint64_t MAX_SOUND_FILE_BYTES = uint64_t{32} << 20;
constexpr uint64_t MAX_SOUND_SAMPLE_BYTES = uint64_t{64} << 20;
//! The most bytes of samples that the sounds of one manager hold together
constexpr uint64_t MAX_MANAGER_SAMPLE_BYTES = uint64_t{256} << 20;

//! A bound on the bytes of samples that a group of sounds holds together. Each sound played from
//! a file takes the most its file may decode to (inspectWavFile) before the file is read, also
//! when sounds of one file share their samples, and gives it back when it is released.
//! Thread-safe.
class SampleBudget {
public:
    explicit SampleBudget(uint64_t limit) : Limit(limit) {}

    //! Takes the bytes
    //! \returns false, and nothing taken, when they would pass the limit
    bool take(uint64_t bytes);
    void giveBack(uint64_t bytes);

    [[nodiscard]] uint64_t getUsed() const { return Used.load(); }
    [[nodiscard]] uint64_t getLimit() const { return Limit; }

private:
    const uint64_t Limit;
    std::atomic<uint64_t> Used{0};
};

//! What the head of a WAVE file tells before its samples are read
struct WavFileHead {
    //! Why the file is not decoded, for a log line; empty when it may be
    std::string Problem;
    //! The most bytes of samples that its first data chunk decodes to, by its format: four times
    //! the chunk's bytes for ADPCM, else its frames (by the block alignment) of one or two
    //! channels of 8-bit or 16-bit samples
    uint64_t SampleBytes = 0;
};

//! Copies up to count bytes from the offset of a file into the buffer
//! \returns the bytes copied
using ReadAt = std::function<size_t(uint64_t offset, void* buffer, size_t count)>;

//! Looks at a WAVE file of the size through readAt, reading 8 bytes of each chunk up to its first
//! data chunk and 16 of its format chunk. Refused: a file of more than MAX_SOUND_FILE_BYTES, one
//! that is not RIFF WAVE, one whose chunks claim more than it holds, one without a format chunk
//! and a data chunk among its first 64 chunks, and one whose samples may take more than
//! MAX_SOUND_SAMPLE_BYTES.
WavFileHead inspectWavFile(uint64_t size, const ReadAt& readAt);

//! The samples of a RIFF WAVE file, decoded through SDL. Samples that are not unsigned 8-bit or
//! signed 16-bit with one or two channels are converted to signed 16-bit stereo (or mono).
//! Nothing changes them once made, so that decoders on any thread may share them.
class WavSamples {
public:
    //! Decodes the bytes of a file, unless inspectWavFile refuses them
    WavSamples(const uint8_t* data, size_t size);
    ~WavSamples();

    WavSamples(const WavSamples&) = delete;
    WavSamples& operator=(const WavSamples&) = delete;

    //! Whether the bytes held a WAVE file SDL could read; the reason when not
    [[nodiscard]] bool isDecoded() const { return Samples != nullptr; }
    [[nodiscard]] const std::string& getError() const { return Error; }

    [[nodiscard]] AudioFormats getFormat() const { return Format; }
    //! Sample frames per second
    [[nodiscard]] int getFrequency() const { return Frequency; }
    //! The samples: whole frames of the format
    [[nodiscard]] const uint8_t* getData() const { return Samples; }
    [[nodiscard]] uint32_t getLength() const { return Length; }
    //! Bytes of the file the samples were decoded from
    [[nodiscard]] size_t getFileSize() const { return FileSize; }

private:
    uint8_t* Samples = nullptr;
    //! True when Samples came from SDL_LoadWAV_RW and is freed with SDL_FreeWAV
    bool OwnedBySDL = false;
    uint32_t Length = 0;
    AudioFormats Format = EAF_16BIT_STEREO;
    int Frequency = 0;
    size_t FileSize = 0;
    std::string Error;
};

//! Reads the samples of a WAVE file, from a position of its own; decoders of one file may share
//! its samples
class WavDecoder : public IAudioDecoder {
public:
    //! Decodes the data source's bytes into samples of its own; the data source is not kept
    explicit WavDecoder(IDataSource* stream);
    //! Reads samples decoded before
    explicit WavDecoder(std::shared_ptr<const WavSamples> samples);

    //! Whether the data held a WAVE file SDL could read; the reason when not
    [[nodiscard]] bool isDecoded() const { return Samples->isDecoded(); }
    [[nodiscard]] const std::string& getError() const { return Samples->getError(); }

    AudioFormats getFormat() override { return Samples->getFormat(); }
    int getFrequency() override { return Samples->getFrequency(); }
    bool isSeekingSupported() override { return true; }
    bool isValid() override { return isDecoded(); }
    int readAudioData(void* output, int amount) override;
    bool setPosition(int position, bool relative) override;
    bool seek(float seconds, bool relative) override;
    float getTotalTime() override;
    int getTotalSize() override { return static_cast<int>(Samples->getLength()); }
    int getCompressedSize() override { return static_cast<int>(Samples->getFileSize()); }
    float getCurrentTime() override;
    int getCurrentPosition() override { return static_cast<int>(Position); }
    int getCurrentCompressedPosition() override { return getCurrentPosition(); }
    std::string getType() const override { return "cAudio::WavDecoder"; }

private:
    const std::shared_ptr<const WavSamples> Samples;
    uint32_t Position = 0;
};

class IListener {
public:
    virtual ~IListener() = default;

    virtual void setPosition(const cVector3& position) = 0;
    //! Moves to the position; the step from the old one becomes the velocity
    virtual void move(const cVector3& position) = 0;
    virtual void setDirection(const cVector3& direction) = 0;
    virtual void setUpVector(const cVector3& up) = 0;
    virtual cVector3 getPosition() const = 0;
    virtual cVector3 getVelocity() const = 0;
    virtual cVector3 getDirection() const = 0;
    virtual cVector3 getUpVector() const = 0;
};

//! One sound of the manager, which owns it until IAudioManager::release. Sources play flat (not
//! placed in space): the values of placed sound (distances, rolloff, strength, cones, Doppler
//! strength, the volume limits) are kept and read back but change nothing heard.
class IAudioSource {
public:
    virtual ~IAudioSource() = default;

    //! Starts or resumes playing
    //! \returns false when the decoder has nothing to play
    virtual bool play() = 0;
    //! Starts or resumes playing, flat, looping or not
    virtual bool play2d(const bool& toLoop = false) = 0;
    //! \returns true when the source is paused after the call (a stopped source stays stopped)
    virtual bool pause() = 0;
    //! Stops and rewinds when the decoder can seek
    virtual void stop() = 0;
    virtual void loop(const bool& toLoop) = 0;
    //! Moves to the second of the sound, or by seconds from the playing position when relative;
    //! the target is kept within the sound
    //! \returns false when the decoder cannot seek or seconds is not a finite number
    virtual bool seek(const float& seconds, bool relative = false) = 0;

    //! Seconds of sound, -1 when unknown
    virtual float getTotalAudioTime() = 0;
    //! Bytes of decoded samples, -1 when unknown
    virtual int getTotalAudioSize() = 0;
    virtual int getCompressedAudioSize() = 0;
    //! The playing position, in seconds; what was decoded ahead and not yet played is not
    //! counted
    virtual float getCurrentAudioTime() = 0;
    //! The playing position, in bytes of decoded samples
    virtual int getCurrentAudioPosition() = 0;
    virtual int getCurrentCompressedAudioPosition() = 0;

    //! Whether the decoder can give sound
    virtual bool isValid() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool isStopped() const = 0;
    virtual bool isLooping() const = 0;
    //! True while the samples of its file are read and decoded, on the manager's loading thread:
    //! the source plays (or pauses, or stops) as asked once they are there
    [[nodiscard]] virtual bool isLoading() const = 0;

    virtual void setRolloffFactor(const float& rolloff) = 0;
    virtual void setStrength(const float& soundstrength) = 0;
    virtual void setMinDistance(const float& minDistance) = 0;
    virtual void setMaxAttenuationDistance(const float& maxDistance) = 0;
    //! The playing speed, which also shifts the tone: 2 plays twice as fast. Values that are not
    //! above 0 or not finite are ignored.
    virtual void setPitch(const float& pitch) = 0;
    //! 0 silent, 1 as decoded; clamped to 0..1, and a value that is not a number is ignored
    virtual void setVolume(const float& volume) = 0;
    virtual void setMinVolume(const float& minVolume) = 0;
    virtual void setMaxVolume(const float& maxVolume) = 0;
    virtual void setInnerConeAngle(const float& innerAngle) = 0;
    virtual void setOuterConeAngle(const float& outerAngle) = 0;
    virtual void setOuterConeVolume(const float& outerVolume) = 0;
    virtual void setDopplerStrength(const float& dstrength) = 0;

    //! True: a flat source is heard relative to the listener
    virtual bool isRelative() const = 0;
    virtual float getRolloffFactor() const = 0;
    virtual float getStrength() const = 0;
    virtual float getMinDistance() const = 0;
    virtual float getMaxDistance() const = 0;
    //! The factor the mixer applies to the source's samples: its volume times the master volume
    virtual float calculateGain() const = 0;
    virtual float getPitch() const = 0;
    virtual float getVolume() const = 0;
    virtual float getMinVolume() const = 0;
    virtual float getMaxVolume() const = 0;
    virtual float getInnerConeAngle() const = 0;
    virtual float getOuterConeAngle() const = 0;
    virtual float getOuterConeVolume() const = 0;
    virtual float getDopplerStrength() const = 0;

    virtual const std::string& getName() const = 0;
};

class IAudioDeviceList {
public:
    virtual ~IAudioDeviceList() = default;

    virtual unsigned int getDeviceCount() const = 0;
    //! Empty outside the list
    virtual std::string getDeviceName(unsigned int index) const = 0;
    //! Empty when the audio driver names no default
    virtual std::string getDefaultDeviceName() const = 0;
    virtual bool isSupported() const = 0;
};

//! Microseconds of a monotonic clock
using SilentClock = std::function<int64_t()>;

class IAudioManager {
public:
    virtual ~IAudioManager() = default;

    //! Opens the named playback device; an empty name or null picks the driver's default.
    //! outputFrequency -1 lets the driver choose; effect slots are accepted and unused (sources
    //! play flat).
    //! \returns false, with the reason in the log, when the device cannot be opened; sounds then
    //! keep playing silently
    virtual bool initialize(const char* deviceName = nullptr, int outputFrequency = -1,
                            int eaxEffectSlots = 4) = 0;
    //! Closes the device; playing sounds go on silently
    virtual void shutDown() = 0;
    virtual bool isInitialized() const = 0;
    //! Frees the sounds the manager plays on its own once they ended (and, without a device,
    //! plays the time passed)
    virtual void update() = 0;

    virtual IListener* getListener() = 0;
    //! Clamped to 0..1
    virtual void setMasterVolume(float volume) = 0;
    virtual float getMasterVolume() const = 0;

    //! Plays the file (".wav"). Looping or paused gives the source, which the caller releases;
    //! otherwise the manager frees the sound when it ends and gives null. The file's head is
    //! looked at here; its samples are read and decoded on the manager's loading thread, and the
    //! source starts once they are there (a file that cannot be decoded then ends it, logged).
    //! The sound's samples count against the manager's budget and against budget when given.
    //! \returns null also when the file cannot be opened, its head is refused or its samples
    //! would pass a budget; the reason is kept for getLastProblem, and logged, except that of a
    //! sound past the bound of all sounds or budget when budget is given (its owner tells)
    virtual IAudioSource* play2D(const char* filename, bool playLooped = false,
                                 bool startPaused = false,
                                 const std::shared_ptr<SampleBudget>& budget = nullptr) = 0;
    //! Why the last play2D gave null for a sound it did not play; empty after one that played
    [[nodiscard]] virtual const std::string& getLastProblem() const = 0;
    //! Waits at most timeoutMs milliseconds for the files of the sounds played so far to be read
    //! and decoded
    //! \returns true when they are
    virtual bool waitForLoads(int timeoutMs) = 0;
    //! The bound of the samples of all the manager's sounds (MAX_MANAGER_SAMPLE_BYTES)
    [[nodiscard]] virtual const SampleBudget& getSampleBudget() const = 0;
    //! A stopped source reading the decoder, whose reference the manager takes over; null (and
    //! the decoder dropped) without a decoder
    virtual IAudioSource* createFromAudioDecoder(const char* name, const char* sourceName,
                                                 IAudioDecoder* decoder) = 0;
    //! Stops and frees a source
    virtual void release(IAudioSource* source) = 0;
    virtual void releaseAllSources() = 0;

    //! The clock by which sounds play while no device is open; steady time by default
    virtual void setSilentClock(SilentClock clock) = 0;
};

//! A manager writing its log to logFilePath (an HTML file; anything but a regular file or the null
//! device there is said on standard error and the manager logs nothing); with initializeDefault
//! the default device is opened at once. verboseLog also logs every source made and released.
IAudioManager* createAudioManager(bool initializeDefault = true,
                                  const char* logFilePath = "cAudioLog.html",
                                  bool verboseLog = false);
//! Frees every source, closes the device and deletes the manager
void destroyAudioManager(IAudioManager* manager);

//! Runs the function on a short-lived thread of SDL's own and waits for it. SDL keeps its error
//! text per thread and frees it only for its own threads, so the library's calls that may fail
//! run there; run inline when no thread can be made.
void runOnSDLThread(const std::function<void()>& function);

//! The devices of the type, or null when the audio driver cannot start or the type is not
//! offered; delete the list when done
IAudioDeviceList* createAudioDeviceList(IDeviceType deviceType = DT_PLAYBACK);

} // namespace cAudio
