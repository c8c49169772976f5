// The script types of sound: the audio library's source interface, "AudioSource" and
// "SoundDevice"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"
#include "ScriptBindings/CommonEngineBind.h"
#include "Sound/SoundDevice.h"

#include <angelscript.h>

#include <caudio/cAudio.h>

#include <string>

using namespace AngelScript;

namespace Korvanesh {

// detach() empties the temporary pointer without lowering the count. With get() instead, the
// temporary's destructor would drop that reference and the script would release one it never had.
// An empty pointer detaches to null, which the script sees as a null handle.
AudioSource* Play2DSoundProxy(SoundDevice* device, const std::string& file, bool looping,
                              bool startpaused) {
    // The pointer's reference goes to the script
    return device->Play2DSound(file, looping, startpaused).detach();
}

// Must run before BindAudioSource, whose Get() names cAudio::IAudioSource in its declaration: the
// script engine rejects a declaration with a type it doesn't know yet.
bool BindAudioSourceInterface(asIScriptEngine* engine) {
    return BindInNamespace(engine, "cAudio", [engine] {
        // Each method is called through the library's virtual dispatch
        using cAudio::IAudioSource;
        // No handles means no counting behaviours to register: scripts can call the source through
        // a reference but can't store a handle to it. Its lifetime stays with the AudioSource that
        // gives it back to the library.
        ClassBinder<IAudioSource> source(engine, "IAudioSource", asOBJ_REF | asOBJ_NOHANDLE);
        source.Method<&IAudioSource::play>("bool play()");
        // The library takes this flag by const reference, so the declaration says &in and the
        // native receives an address. Declared by value, the flag itself would be taken for an
        // address. Scripts can still pass a literal, as the engine makes a temporary for it.
        source.Method<&IAudioSource::play2d>("bool play2d(const bool &in toLoop)");
        source.Method<&IAudioSource::pause>("bool pause()");
        source.Method<&IAudioSource::stop>("void stop()");
        source.Method<&IAudioSource::loop>("void loop(const bool &in toLoop)");
        // A C++ default argument isn't part of a method pointer, so the default has to stand in
        // the declaration: seek(5) passes false for relative.
        source.Method<&IAudioSource::seek>(
            "bool seek(const float &in seconds, bool relative = false)");
        // This getter and the next five are declared without const, so a script with a const
        // reference can't call them, unlike the queries from isValid on.
        source.Method<&IAudioSource::getTotalAudioTime>("float getTotalAudioTime()");
        source.Method<&IAudioSource::getTotalAudioSize>("int getTotalAudioSize()");
        source.Method<&IAudioSource::getCompressedAudioSize>("int getCompressedAudioSize()");
        source.Method<&IAudioSource::getCurrentAudioTime>("float getCurrentAudioTime()");
        source.Method<&IAudioSource::getCurrentAudioPosition>("int getCurrentAudioPosition()");
        source.Method<&IAudioSource::getCurrentCompressedAudioPosition>(
            "int getCurrentCompressedAudioPosition()");
        source.Method<&IAudioSource::isValid>("bool isValid() const");
        source.Method<&IAudioSource::isPlaying>("bool isPlaying() const");
        source.Method<&IAudioSource::isPaused>("bool isPaused() const");
        source.Method<&IAudioSource::isStopped>("bool isStopped() const");
        source.Method<&IAudioSource::isLooping>("bool isLooping() const");
        source.Method<&IAudioSource::setRolloffFactor>(
            "void setRolloffFactor(const float &in rolloff)");
        source.Method<&IAudioSource::setStrength>(
            "void setStrength(const float &in soundstrength)");
        source.Method<&IAudioSource::setMinDistance>(
            "void setMinDistance(const float &in minDistance)");
        source.Method<&IAudioSource::setMaxAttenuationDistance>(
            "void setMaxAttenuationDistance(const float &in maxDistance)");
        source.Method<&IAudioSource::setPitch>("void setPitch(const float &in pitch)");
        source.Method<&IAudioSource::setVolume>("void setVolume(const float &in volume)");
        source.Method<&IAudioSource::setMinVolume>("void setMinVolume(const float &in minVolume)");
        source.Method<&IAudioSource::setMaxVolume>("void setMaxVolume(const float &in maxVolume)");
        source.Method<&IAudioSource::setInnerConeAngle>(
            "void setInnerConeAngle(const float &in innerAngle)");
        source.Method<&IAudioSource::setOuterConeAngle>(
            "void setOuterConeAngle(const float &in outerAngle)");
        source.Method<&IAudioSource::setOuterConeVolume>(
            "void setOuterConeVolume(const float &in outerVolume)");
        source.Method<&IAudioSource::setDopplerStrength>(
            "void setDopplerStrength(const float &in dstrength)");
        source.Method<&IAudioSource::isRelative>("bool isRelative() const");
        source.Method<&IAudioSource::getRolloffFactor>("float getRolloffFactor() const");
        source.Method<&IAudioSource::getStrength>("float getStrength() const");
        source.Method<&IAudioSource::getMinDistance>("float getMinDistance() const");
        // The getter for what setMaxAttenuationDistance sets; the library's two names differ.
        source.Method<&IAudioSource::getMaxDistance>("float getMaxDistance() const");
        source.Method<&IAudioSource::calculateGain>("float calculateGain() const");
        source.Method<&IAudioSource::getPitch>("float getPitch() const");
        source.Method<&IAudioSource::getVolume>("float getVolume() const");
        source.Method<&IAudioSource::getMinVolume>("float getMinVolume() const");
        source.Method<&IAudioSource::getMaxVolume>("float getMaxVolume() const");
        source.Method<&IAudioSource::getInnerConeAngle>("float getInnerConeAngle() const");
        source.Method<&IAudioSource::getOuterConeAngle>("float getOuterConeAngle() const");
        source.Method<&IAudioSource::getOuterConeVolume>("float getOuterConeVolume() const");
        source.Method<&IAudioSource::getDopplerStrength>("float getDopplerStrength() const");
        return source.Done();
    });
}

bool BindAudioSource(asIScriptEngine* engine) {
    // Scripts may keep handles to this type, so each handle counts as a reference and the object
    // lives on while a script holds one.
    ClassBinder<AudioSource> source(engine, "AudioSource", asOBJ_REF);
    source.ReferenceCounting();
    // Pausing and seeking aren't bound on this type; a script reaches them through Get().
    source.Method<&AudioSource::Play2D>("bool Play2D()");
    source.Method<&AudioSource::Stop>("void Stop()");
    source.Method<&AudioSource::IsPlaying>("bool IsPlaying() const");
    source.Method<&AudioSource::SetVolume>("void SetVolume(float volume)");
    // A script reference can't be null, but AudioSource::Get returns null without a library
    // source, so the call goes through GetOrRaise. The reference is borrowed and ends with the
    // AudioSource. The extra parentheses keep the template's comma from splitting the macro's
    // argument.
    source.Method("cAudio::IAudioSource& Get()",
                  asFUNCTION((GetOrRaise<&AudioSource::Get, const AudioSource>)),
                  asCALL_CDECL_OBJFIRST);
    // Lets a script check for a library source before it calls Get().
    source.Method<&AudioSource::HasInternalSource>("bool HasInternalSource() const");
    return source.Done();
}

bool BindSoundDevice(asIScriptEngine* engine) {
    // Comes first because Play2DSound below returns an AudioSource handle, whose type must be
    // known by then.
    KORVANESH_BIND_ALL(BindAudioSource(engine));

    ClassBinder<SoundDevice> device(engine, "SoundDevice", asOBJ_REF | asOBJ_NOHANDLE);
    // Returns nothing, so a script that wants to stop the sound or change its volume needs
    // Play2DSound.
    device.Method("void Play2DSoundEffect(const string &in filename)",
                  KORVANESH_GENERIC(&SoundDevice::Play2DSoundEffect));
    // The proxy is a free function with the device as its first parameter, hence the object-first
    // form.
    device.Method("AudioSource@ Play2DSound(const string &in filename, bool looping, bool "
                  "startpaused)",
                  KORVANESH_GENERIC_OBJFIRST(Play2DSoundProxy));
    return device.Done();
}

} // namespace Korvanesh
