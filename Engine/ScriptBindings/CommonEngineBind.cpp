#include "ScriptBindings/CommonEngineBind.h"

#include "Addons/GameModule.h"
#include "Application/Application.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Define.h"
#include "Engine.h"
#include "Events/Delegate.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Exceptions.h"
#include "FileSystem.h"
#include "Logger.h"
#include "Networking/NetworkedType.h"
#include "Script/ScriptAccess.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptEventListener.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/GenericNatives.h"
#include "Sound/SoundDevice.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"
#include "Window.h"

#include <angelscript.h>

#include <caudio/cAudio.h>

#include <boost/intrusive_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// ------------------------------------ //
// Values that scripts read through their addresses for the whole process

const float ScriptPi = 3.14159265358979323846f;
const float ScriptEpsilon = 1e-8f;
const float ScriptDegreesToRadians = ScriptPi / 180.f;
const float ScriptRadiansToDegrees = 180.f / ScriptPi;
const int ScriptTickSpeed = Engine::TICKSPEED;
const uint8_t ScriptDefaultRenderQueue = 50;

template <class T>
void* PropertyAddress(const T& value) {
    // Registered as const, so scripts can't write through it
    return const_cast<T*>(&value);
}

// ------------------------------------ //
// Named values

NamedVars* NamedVarsFactory() {
    return new NamedVars();
}

template <class T>
ScriptSafeVariableBlock* ScriptSafeVariableBlockFactory(const std::string& blockname, T value) {
    return new ScriptSafeVariableBlock(new DataBlock<T>(value), blockname);
}

ScriptSafeVariableBlock* ScriptSafeVariableBlockFactoryInt8(const std::string& blockname,
                                                            int8_t value) {
    return ScriptSafeVariableBlockFactory<char>(blockname, static_cast<char>(value));
}

ScriptSafeVariableBlock* ScriptSafeVariableBlockFactoryString(const std::string& blockname,
                                                              const std::string& value) {
    return ScriptSafeVariableBlockFactory<std::string>(blockname, value);
}

//! The value converted for an implicit conversion in a script. A value without that conversion
//! raises a script exception instead of reaching the conversion, which would end the process.
template <class T>
T ConvertBlock(const ScriptSafeVariableBlock* block) {
    if (!block->IsConvertibleTo<T>()) {
        throw InvalidType("ScriptSafeVariableBlock \"" + block->GetName() +
                          "\" has no conversion to the requested type");
    }
    return block->ConvertToValue<T>();
}

// ------------------------------------ //
// Events

Event* EventFactory(EVENT_TYPE type) {
    try {
        return new Event(type, nullptr);
    } catch (const Exception& e) {
        Logger::Log().Error("Failed to construct Event for script, exception: ");
        e.PrintToLog();
        return nullptr;
    }
}

GenericEvent* GenericEventFactory(const std::string& type) {
    return new GenericEvent(type);
}

Script::EventListener* EventListenerFactory(asIScriptFunction* onevent,
                                            asIScriptFunction* ongeneric) {
    try {
        return new Script::EventListener(onevent, ongeneric);
    } catch (const Exception& e) {
        // The listener released both functions as it went away
        Logger::Log().Error("Failed to construct Script::EventListener, exception: ");
        e.PrintToLog();
        return nullptr;
    }
}

// ------------------------------------ //
// Delegates

void DelegateRegisterProxy(Delegate* self, asIScriptFunction* callback) {
    if (!callback)
        return;
    self->Register(
        boost::intrusive_ptr<BaseDelegateSlot>(new Script::ScriptDelegateSlot(callback), false));
}

// ------------------------------------ //
// Objects scripts get by reference

//! The object, or for null the script engine's null-pointer exception in the calling script, so
//! that no script goes on with a null reference
template <class T>
T* ReferenceOrRaise(T* object) {
    if (!object) {
        if (asIScriptContext* context = asGetActiveContext())
            context->SetException("Null pointer access");
    }
    return object;
}

//! A getter of a reference: the object that the accessor of the owner answers
template <auto Accessor, class Owner>
auto* GetOrRaise(Owner* owner) {
    return ReferenceOrRaise((owner->*Accessor)());
}

Engine* GetEngineOrRaise() {
    return ReferenceOrRaise(Engine::Get());
}

KorvaneshApplication* GetApplicationOrRaise() {
    return ReferenceOrRaise(KorvaneshApplication::Get());
}

// ------------------------------------ //
// Script callbacks run later

//! Holds the reference to a script function that a script handed over; the last copy gives it
//! back, after the run or when the callback is dropped unrun
using ScriptFunctionOwner = std::shared_ptr<asIScriptFunction>;

ScriptFunctionOwner TakeScriptCallback(asIScriptFunction* callback, const char* caller) {
    if (!callback)
        throw InvalidArgument(std::string(caller) + ": the callback is null");
    // Should the owner fail to be made, it gives the reference back itself
    return ScriptFunctionOwner(callback, [](asIScriptFunction* function) { function->Release(); });
}

//! Runs the callback without arguments; a run that does not succeed (the executor has reported
//! why) is logged with the warning. An exception is logged with the error and passed on.
void RunScriptCallback(asIScriptFunction* callback, const char* failure, const char* passing) {
    try {
        ScriptRunningSetup setup;
        ScriptExecutor* executor = ScriptExecutor::Get();
        if (!executor || executor->RunScript<void>(callback, nullptr, setup).Status !=
                             SCRIPT_CALL_STATUS::Success) {
            Logger::Log().Warning(failure);
        }
    } catch (...) {
        Logger::Log().Error(passing);
        throw;
    }
}

// ------------------------------------ //
// Global functions

std::string GetKorvaneshVersion() {
    return KORVANESH_VERSION;
}

void LogWrite(const std::string& message) {
    Logger::Log().Write(message);
}

void LogInfo(const std::string& message) {
    Logger::Log().Info(message);
}

void LogWarning(const std::string& message) {
    Logger::Log().Warning(message);
}

void LogError(const std::string& message) {
    Logger::Log().Error(message);
}

bool IsInGraphicalMode() {
    const Engine* engine = Engine::Get();
    return engine && !engine->GetNoGui();
}

} // namespace

void InvokeProxy(Engine* engine, asIScriptFunction* callback) {
    ScriptFunctionOwner owner = TakeScriptCallback(callback, "Invoke");
    engine->Invoke([owner] {
        RunScriptCallback(owner.get(), "InvokeProxy: failed to run script callback",
                          "Invoke proxy passing exception up the call chain");
    });
}

void QueueTaskDelayedProxy(ThreadingManager* threads, asIScriptFunction* callback,
                           int milliseconds) {
    ScriptFunctionOwner owner = TakeScriptCallback(callback, "QueueTaskDelayed");
    const auto delay = std::chrono::microseconds(static_cast<int64_t>(milliseconds) * 1000);
    threads->QueueTask(std::make_shared<DelayedTask>(
        [owner] {
            RunScriptCallback(owner.get(), "Script queued task: failed to run script callback",
                              "Queued task proxy passing exception up the call chain");
        },
        threads->GetTime() + delay));
}

AudioSource* Play2DSoundProxy(SoundDevice* device, const std::string& file, bool looping,
                              bool startpaused) {
    // The pointer's reference goes to the script
    return device->Play2DSound(file, looping, startpaused).detach();
}

void AngelScriptAssertWrapper(asIScriptGeneric* generic) {
    if (generic->GetArgByte(0) != 0)
        return;

    std::string message = "No message specified in assert() call";
    if (generic->GetArgCount() > 1) {
        if (generic->GetArgTypeId(1) != generic->GetEngine()->GetTypeIdByDecl("string")) {
            AssertionFailed("AngelScriptAssertWrapper got invalid type of message object in "
                            "generic call",
                            __FILE__, __LINE__);
        }
        message = GenericDetail::Argument<const std::string&>(generic, 1).Get();
    }

    Logger::Log().Write("[SCRIPT] [ASSERT] FAILED. Message: " + message);

    if (asIScriptContext* context = asGetActiveContext()) {
        context->SetException(("Assertion failed: " + message).c_str());
        return;
    }

    Logger::Log().Error("Assertion couldn't retrieve active context");
    if (KorvaneshApplication* application = KorvaneshApplication::Get())
        application->MarkAsClosing();
}

void PrintASCallStack() {
    asIScriptContext* context = asGetActiveContext();
    if (!context) {
        Logger::Log().Error("PrintASCallStack couldn't retrieve active context");
        return;
    }
    ScriptExecutor::PrintCallstack(context, Logger::Log());
}

// ------------------------------------ //
// Binders

//! The reference behaviours of a counted type, registered right after the type
template <class T>
bool BindReferenceBehaviours(asIScriptEngine* engine, const char* type) {
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_ADDREF, "void f()", asMETHODPR(T, AddRef, () const, void), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_RELEASE, "void f()",
                                                   asMETHODPR(T, Release, () const, void),
                                                   asCALL_THISCALL));
    return true;
}

bool BindScriptSafeVariableBlock(asIScriptEngine* engine) {
    const char* type = "ScriptSafeVariableBlock";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<ScriptSafeVariableBlock>(engine, type));

    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY,
        "ScriptSafeVariableBlock@ f(const string &in blockname, const string &in value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactoryString)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY,
        "ScriptSafeVariableBlock@ f(const string &in blockname, float value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<float>)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY, "ScriptSafeVariableBlock@ f(const string &in blockname, int value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<int>)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY,
        "ScriptSafeVariableBlock@ f(const string &in blockname, double value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<double>)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY,
        "ScriptSafeVariableBlock@ f(const string &in blockname, int8 value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactoryInt8)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY,
        "ScriptSafeVariableBlock@ f(const string &in blockname, bool value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<bool>)));

    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "string opImplConv() const", KORVANESH_GENERIC_OBJFIRST(ConvertBlock<std::string>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "int opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<int>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "int8 opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<char>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "float opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<float>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "double opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<double>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<bool>)));

    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool IsValidType()",
                                                asMETHOD(ScriptSafeVariableBlock, IsValidType),
                                                asCALL_THISCALL));
    return true;
}

bool BindNamedVars(asIScriptEngine* engine) {
    const char* type = "NamedVars";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<NamedVars>(engine, type));

    KORVANESH_BIND_ALL(BindScriptSafeVariableBlock(engine));

    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_FACTORY, "NamedVars@ f()",
                                                   asFUNCTION(NamedVarsFactory), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "ScriptSafeVariableBlock@ GetSingleValueByName(const string &in name)",
        KORVANESH_GENERIC(&NamedVars::GetSingleValueByName)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type,
                                                "bool AddValue(ScriptSafeVariableBlock@ value)",
                                                asMETHOD(NamedVars, AddValue), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "string Serialize(const string &in lineprefix = \"\") const",
        KORVANESH_GENERIC(&NamedVars::Serialize)));
    return true;
}

bool BindEvents(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterEnum("EVENT_TYPE"));
    KORVANESH_BIND(engine->RegisterEnumValue("EVENT_TYPE", "EVENT_TYPE_SHOW", EVENT_TYPE_SHOW));
    KORVANESH_BIND(engine->RegisterEnumValue("EVENT_TYPE", "EVENT_TYPE_HIDE", EVENT_TYPE_HIDE));
    KORVANESH_BIND(engine->RegisterEnumValue("EVENT_TYPE", "EVENT_TYPE_TICK", EVENT_TYPE_TICK));
    KORVANESH_BIND(engine->RegisterEnumValue("EVENT_TYPE", "EVENT_TYPE_LISTENERVALUEUPDATED",
                                             EVENT_TYPE_LISTENERVALUEUPDATED));

    KORVANESH_BIND(engine->RegisterObjectType("Event", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<Event>(engine, "Event"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Event", asBEHAVE_FACTORY,
                                                   "Event@ f(EVENT_TYPE type)",
                                                   asFUNCTION(EventFactory), asCALL_CDECL));

    KORVANESH_BIND(engine->RegisterObjectType("GenericEvent", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<GenericEvent>(engine, "GenericEvent"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("GenericEvent", asBEHAVE_FACTORY,
                                                   "GenericEvent@ f(const string &in typename)",
                                                   KORVANESH_GENERIC(GenericEventFactory)));
    KORVANESH_BIND(engine->RegisterObjectMethod("GenericEvent", "NamedVars@ GetNamedVars()",
                                                asMETHOD(GenericEvent, GetNamedVarsRefCounted),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("GenericEvent", "string GetType() const",
                                                KORVANESH_GENERIC(&GenericEvent::GetType)));

    KORVANESH_BIND(engine->RegisterObjectType("EventHandler", 0, asOBJ_REF | asOBJ_NOHANDLE));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "EventHandler", "void CallEvent(GenericEvent@ event)",
        asMETHODPR(EventHandler, CallEvent, (GenericEvent*), void), asCALL_THISCALL));

    KORVANESH_BIND(engine->RegisterObjectType("EventListener", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<Script::EventListener>(engine, "EventListener"));
    KORVANESH_BIND(engine->RegisterFuncdef("int OnEventCallback(Event@ event)"));
    KORVANESH_BIND(engine->RegisterFuncdef("int OnGenericEventCallback(GenericEvent@ event)"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "EventListener", asBEHAVE_FACTORY,
        "EventListener@ f(OnEventCallback@ onevent, OnGenericEventCallback@ ongeneric)",
        asFUNCTION(EventListenerFactory), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "EventListener", "bool RegisterForEvent(EVENT_TYPE type)",
        asMETHODPR(Script::EventListener, RegisterForEvent, (EVENT_TYPE), bool), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "EventListener", "bool RegisterForEvent(const string &in name)",
        KORVANESH_GENERIC(static_cast<bool (Script::EventListener::*)(const std::string&)>(
            &Script::EventListener::RegisterForEvent))));
    return true;
}

bool BindDelegate(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterFuncdef("void DelegateCallbackFunc(NamedVars@ values)"));
    KORVANESH_BIND(engine->RegisterObjectType("Delegate", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<Delegate>(engine, "Delegate"));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Delegate", "void Call(NamedVars@ values) const",
        asMETHODPR(Delegate, Call, (NamedVars*) const, void), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("Delegate", "void Register(DelegateCallbackFunc@ callback)",
                                     asFUNCTION(DelegateRegisterProxy), asCALL_CDECL_OBJFIRST));
    return true;
}

bool BindAudioSourceInterface(asIScriptEngine* engine) {
    return BindInNamespace(engine, "cAudio", [engine] {
        using cAudio::IAudioSource;
        const char* type = "IAudioSource";
        KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOHANDLE));

// One method of the library's source interface, called through its virtual dispatch
#define KORVANESH_AUDIO_METHOD(declaration, method, parameters, result)                            \
    KORVANESH_BIND(engine->RegisterObjectMethod(                                                   \
        type, declaration, asMETHODPR(IAudioSource, method, parameters, result), asCALL_THISCALL))

        KORVANESH_AUDIO_METHOD("bool play()", play, (), bool);
        KORVANESH_AUDIO_METHOD("bool play2d(const bool &in toLoop)", play2d, (const bool&), bool);
        KORVANESH_AUDIO_METHOD("bool pause()", pause, (), bool);
        KORVANESH_AUDIO_METHOD("void stop()", stop, (), void);
        KORVANESH_AUDIO_METHOD("void loop(const bool &in toLoop)", loop, (const bool&), void);
        KORVANESH_AUDIO_METHOD("bool seek(const float &in seconds, bool relative = false)", seek,
                               (const float&, bool), bool);
        KORVANESH_AUDIO_METHOD("float getTotalAudioTime()", getTotalAudioTime, (), float);
        KORVANESH_AUDIO_METHOD("int getTotalAudioSize()", getTotalAudioSize, (), int);
        KORVANESH_AUDIO_METHOD("int getCompressedAudioSize()", getCompressedAudioSize, (), int);
        KORVANESH_AUDIO_METHOD("float getCurrentAudioTime()", getCurrentAudioTime, (), float);
        KORVANESH_AUDIO_METHOD("int getCurrentAudioPosition()", getCurrentAudioPosition, (), int);
        KORVANESH_AUDIO_METHOD("int getCurrentCompressedAudioPosition()",
                               getCurrentCompressedAudioPosition, (), int);
        KORVANESH_AUDIO_METHOD("bool isValid() const", isValid, () const, bool);
        KORVANESH_AUDIO_METHOD("bool isPlaying() const", isPlaying, () const, bool);
        KORVANESH_AUDIO_METHOD("bool isPaused() const", isPaused, () const, bool);
        KORVANESH_AUDIO_METHOD("bool isStopped() const", isStopped, () const, bool);
        KORVANESH_AUDIO_METHOD("bool isLooping() const", isLooping, () const, bool);
        KORVANESH_AUDIO_METHOD("void setRolloffFactor(const float &in rolloff)", setRolloffFactor,
                               (const float&), void);
        KORVANESH_AUDIO_METHOD("void setStrength(const float &in soundstrength)", setStrength,
                               (const float&), void);
        KORVANESH_AUDIO_METHOD("void setMinDistance(const float &in minDistance)", setMinDistance,
                               (const float&), void);
        KORVANESH_AUDIO_METHOD("void setMaxAttenuationDistance(const float &in maxDistance)",
                               setMaxAttenuationDistance, (const float&), void);
        KORVANESH_AUDIO_METHOD("void setPitch(const float &in pitch)", setPitch, (const float&),
                               void);
        KORVANESH_AUDIO_METHOD("void setVolume(const float &in volume)", setVolume, (const float&),
                               void);
        KORVANESH_AUDIO_METHOD("void setMinVolume(const float &in minVolume)", setMinVolume,
                               (const float&), void);
        KORVANESH_AUDIO_METHOD("void setMaxVolume(const float &in maxVolume)", setMaxVolume,
                               (const float&), void);
        KORVANESH_AUDIO_METHOD("void setInnerConeAngle(const float &in innerAngle)",
                               setInnerConeAngle, (const float&), void);
        KORVANESH_AUDIO_METHOD("void setOuterConeAngle(const float &in outerAngle)",
                               setOuterConeAngle, (const float&), void);
        KORVANESH_AUDIO_METHOD("void setOuterConeVolume(const float &in outerVolume)",
                               setOuterConeVolume, (const float&), void);
        KORVANESH_AUDIO_METHOD("void setDopplerStrength(const float &in dstrength)",
                               setDopplerStrength, (const float&), void);
        KORVANESH_AUDIO_METHOD("bool isRelative() const", isRelative, () const, bool);
        KORVANESH_AUDIO_METHOD("float getRolloffFactor() const", getRolloffFactor, () const, float);
        KORVANESH_AUDIO_METHOD("float getStrength() const", getStrength, () const, float);
        KORVANESH_AUDIO_METHOD("float getMinDistance() const", getMinDistance, () const, float);
        KORVANESH_AUDIO_METHOD("float getMaxDistance() const", getMaxDistance, () const, float);
        KORVANESH_AUDIO_METHOD("float calculateGain() const", calculateGain, () const, float);
        KORVANESH_AUDIO_METHOD("float getPitch() const", getPitch, () const, float);
        KORVANESH_AUDIO_METHOD("float getVolume() const", getVolume, () const, float);
        KORVANESH_AUDIO_METHOD("float getMinVolume() const", getMinVolume, () const, float);
        KORVANESH_AUDIO_METHOD("float getMaxVolume() const", getMaxVolume, () const, float);
        KORVANESH_AUDIO_METHOD("float getInnerConeAngle() const", getInnerConeAngle, () const,
                               float);
        KORVANESH_AUDIO_METHOD("float getOuterConeAngle() const", getOuterConeAngle, () const,
                               float);
        KORVANESH_AUDIO_METHOD("float getOuterConeVolume() const", getOuterConeVolume, () const,
                               float);
        KORVANESH_AUDIO_METHOD("float getDopplerStrength() const", getDopplerStrength, () const,
                               float);
#undef KORVANESH_AUDIO_METHOD
        return true;
    });
}

bool BindAudioSource(asIScriptEngine* engine) {
    const char* type = "AudioSource";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<AudioSource>(engine, type));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool Play2D()",
                                                asMETHOD(AudioSource, Play2D), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void Stop()", asMETHOD(AudioSource, Stop),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool IsPlaying() const",
                                                asMETHOD(AudioSource, IsPlaying), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void SetVolume(float volume)",
                                                asMETHOD(AudioSource, SetVolume), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "cAudio::IAudioSource& Get()",
        asFUNCTION((GetOrRaise<&AudioSource::Get, const AudioSource>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool HasInternalSource() const",
                                                asMETHOD(AudioSource, HasInternalSource),
                                                asCALL_THISCALL));
    return true;
}

bool BindSoundDevice(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindAudioSource(engine));

    const char* type = "SoundDevice";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOHANDLE));
    KORVANESH_BIND(
        engine->RegisterObjectMethod(type, "void Play2DSoundEffect(const string &in filename)",
                                     KORVANESH_GENERIC(&SoundDevice::Play2DSoundEffect)));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "AudioSource@ Play2DSound(const string &in filename, bool looping, bool startpaused)",
        KORVANESH_GENERIC_OBJFIRST(Play2DSoundProxy)));
    return true;
}

bool BindFileSystem(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterEnum("FILEGROUP"));
    KORVANESH_BIND(engine->RegisterEnumValue("FILEGROUP", "FILEGROUP_MODEL", FILEGROUP_MODEL));
    KORVANESH_BIND(engine->RegisterEnumValue("FILEGROUP", "FILEGROUP_TEXTURE", FILEGROUP_TEXTURE));
    KORVANESH_BIND(engine->RegisterEnumValue("FILEGROUP", "FILEGROUP_SOUND", FILEGROUP_SOUND));
    KORVANESH_BIND(engine->RegisterEnumValue("FILEGROUP", "FILEGROUP_SCRIPT", FILEGROUP_SCRIPT));
    KORVANESH_BIND(engine->RegisterEnumValue("FILEGROUP", "FILEGROUP_OTHER", FILEGROUP_OTHER));

    KORVANESH_BIND(engine->RegisterObjectType("FileSystem", 0, asOBJ_REF | asOBJ_NOHANDLE));

    constexpr auto fullFileSystem = static_cast<uint32_t>(ScriptAccess::FullFileSystem);
    KORVANESH_BIND_ALL(BindWithAccessMask(engine, fullFileSystem, [engine] {
        KORVANESH_BIND(engine->RegisterObjectMethod(
            "FileSystem",
            "string SearchForFile(FILEGROUP which, const string &in name, const string &in "
            "extensions, bool searchall = true)",
            KORVANESH_GENERIC(&FileSystem::SearchForFile)));
        return true;
    }));

    return BindInNamespace(engine, "FileSystem", [engine] {
        return BindWithAccessMask(engine, fullFileSystem, [engine] {
            KORVANESH_BIND(
                engine->RegisterGlobalFunction("bool FileExists(const string &in filepath)",
                                               KORVANESH_GENERIC(&FileSystem::FileExists)));
            return true;
        });
    });
}

bool BindGraphics(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterObjectType("Graphics", 0, asOBJ_REF | asOBJ_NOCOUNT));
    return true;
}

bool BindThreadingManager(asIScriptEngine* engine) {
    const char* type = "ThreadingManager";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterFuncdef("void BackgroundThreadTask()"));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void QueueTaskDelayed(BackgroundThreadTask@ callback, int milliseconds)",
        KORVANESH_GENERIC_OBJFIRST(QueueTaskDelayedProxy)));
    return true;
}

bool BindWindow(asIScriptEngine* engine) {
    const char* type = "Window";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod(type,
                                                "void SaveScreenShot(const string &in filename)",
                                                KORVANESH_GENERIC(&Window::SaveScreenShot)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "float GetAspectRatio() const",
                                                asMETHOD(Window, GetAspectRatio), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void GetSize(int32 &out width, int32 &out height) const", asMETHOD(Window, GetSize),
        asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod(type, "void GetPosition(int32 &out x, int32 &out y) const",
                                     asMETHOD(Window, GetPosition), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void GetRelativeMouse(int32 &out x, int32 &out y) const",
        asMETHOD(Window, GetRelativeMouse), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void GetUnclampedRelativeMouse(int32 &out x, int32 &out y) const",
        asMETHOD(Window, GetUnclampedRelativeMouse), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void GetNormalizedRelativeMouse(float &out x, float &out y) const",
        asMETHOD(Window, GetNormalizedRelativeMouse), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool IsMouseOutsideWindowClientArea() const",
                                                asMETHOD(Window, IsMouseOutsideWindowClientArea),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "bool IsWindowFocused() const", asMETHOD(Window, IsWindowFocused), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "int GetWindowNumber() const", asMETHOD(Window, GetWindowNumber), asCALL_THISCALL));

    return BindInNamespace(engine, "Window", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalFunction(
            "int GetGlobalWindowCount()", asFUNCTION(Window::GetGlobalWindowCount), asCALL_CDECL));
        return true;
    });
}

bool BindRandom(asIScriptEngine* engine) {
    const char* type = "Random";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOCOUNT));
    // Through the generic adapter: a range with max below min throws into the script
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "int GetNumber(int min, int max)",
        KORVANESH_GENERIC(static_cast<int (Random::*)(int, int)>(&Random::GetNumber))));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "float GetNumber(float min, float max)",
        asMETHODPR(Random, GetNumber, (float, float), float), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "float GetFloat(float min, float max)",
                                                asMETHOD(Random, GetFloat), asCALL_THISCALL));
    return true;
}

bool BindEngine(asIScriptEngine* engine) {
    const char* type = "Engine";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOHANDLE));
    // Without an engine, or without the service asked for, the script gets the null-pointer
    // exception
    KORVANESH_BIND(engine->RegisterGlobalFunction("Engine& GetEngine()",
                                                  asFUNCTION(GetEngineOrRaise), asCALL_CDECL));

    KORVANESH_BIND_ALL(BindRandom(engine));

    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "Random& GetRandom()", asFUNCTION((GetOrRaise<&Engine::GetRandom, const Engine>)),
        asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "EventHandler& GetEventHandler()",
        asFUNCTION((GetOrRaise<&Engine::GetEventHandler, const Engine>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "SoundDevice& GetSoundDevice()",
        asFUNCTION((GetOrRaise<&Engine::GetSoundDevice, const Engine>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "FileSystem& GetFileSystem()",
        asFUNCTION((GetOrRaise<&Engine::GetFileSystem, const Engine>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "ThreadingManager& GetThreadingManager()",
        asFUNCTION((GetOrRaise<&Engine::GetThreadingManager, const Engine>)),
        asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "Window& GetWindowEntity()",
        asFUNCTION((GetOrRaise<&Engine::GetWindowEntity, const Engine>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "Graphics& GetGraphics()",
        asFUNCTION((GetOrRaise<&Engine::GetGraphics, const Engine>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "int64 GetTimeSinceLastTick()",
                                                asMETHOD(Engine, GetTimeSinceLastTick),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "int GetCurrentTick()",
                                                asMETHOD(Engine, GetCurrentTick), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "int GetWindowOpenCount()", asMETHOD(Engine, GetWindowOpenCount), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void MarkQuit()", asMETHOD(Engine, MarkQuit),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool IsOnMainThread()",
                                                asMETHOD(Engine, IsOnMainThread), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterFuncdef("void InvokeCallbackFunc()"));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void Invoke(InvokeCallbackFunc@ callback)",
                                                KORVANESH_GENERIC_OBJFIRST(InvokeProxy)));
    return true;
}

bool BindApplication(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterEnum("NETWORKED_TYPE"));
    KORVANESH_BIND(engine->RegisterEnumValue("NETWORKED_TYPE", "Client",
                                             static_cast<int>(NETWORKED_TYPE::Client)));
    KORVANESH_BIND(engine->RegisterEnumValue("NETWORKED_TYPE", "Server",
                                             static_cast<int>(NETWORKED_TYPE::Server)));
    KORVANESH_BIND(engine->RegisterEnumValue("NETWORKED_TYPE", "Master",
                                             static_cast<int>(NETWORKED_TYPE::Master)));
    KORVANESH_BIND(engine->RegisterEnumValue("NETWORKED_TYPE", "Error",
                                             static_cast<int>(NETWORKED_TYPE::Error)));

    const char* type = "KorvaneshApplication";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterGlobalFunction("KorvaneshApplication& GetKorvaneshApplication()",
                                                  asFUNCTION(GetApplicationOrRaise), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void MarkAsClosing()",
                                                asMETHOD(KorvaneshApplication, MarkAsClosing),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "bool Quitting()", asMETHOD(KorvaneshApplication, Quitting), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "NETWORKED_TYPE GetProgramNetType() const",
                                                asMETHOD(KorvaneshApplication, GetProgramNetType),
                                                asCALL_THISCALL));
    return true;
}

bool BindGameModule(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterObjectType("GameModule", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<GameModule>(engine, "GameModule"));
    KORVANESH_BIND(engine->RegisterObjectMethod("GameModule",
                                                "string GetDescription(bool full = false)",
                                                KORVANESH_GENERIC(&GameModule::GetDescription)));
    return true;
}

bool BindEngineCommon(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindNamedVars(engine));
    KORVANESH_BIND_ALL(BindEvents(engine));
    KORVANESH_BIND_ALL(BindAudioSourceInterface(engine));
    KORVANESH_BIND_ALL(BindSoundDevice(engine));
    KORVANESH_BIND_ALL(BindFileSystem(engine));
    KORVANESH_BIND_ALL(BindGraphics(engine));
    KORVANESH_BIND_ALL(BindThreadingManager(engine));
    KORVANESH_BIND_ALL(BindWindow(engine));
    KORVANESH_BIND_ALL(BindEngine(engine));
    KORVANESH_BIND_ALL(BindApplication(engine));
    KORVANESH_BIND_ALL(BindGameModule(engine));
    KORVANESH_BIND_ALL(BindDelegate(engine));

    KORVANESH_BIND(engine->RegisterGlobalFunction("string GetKorvaneshVersion()",
                                                  KORVANESH_GENERIC(GetKorvaneshVersion)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void LOG_WRITE(const string &in message)",
                                                  KORVANESH_GENERIC(LogWrite)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void LOG_INFO(const string &in message)",
                                                  KORVANESH_GENERIC(LogInfo)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void LOG_WARNING(const string &in message)",
                                                  KORVANESH_GENERIC(LogWarning)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void LOG_ERROR(const string &in message)",
                                                  KORVANESH_GENERIC(LogError)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void Print(const string &in message)",
                                                  KORVANESH_GENERIC(&Logger::Print)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void assert(bool expression, const string &in "
                                                  "message)",
                                                  asFUNCTION(AngelScriptAssertWrapper),
                                                  asCALL_GENERIC));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "void assert(bool expression)", asFUNCTION(AngelScriptAssertWrapper), asCALL_GENERIC));
    KORVANESH_BIND(engine->RegisterGlobalFunction("bool IsInGraphicalMode()",
                                                  asFUNCTION(IsInGraphicalMode), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void PrintCallStack()",
                                                  asFUNCTION(PrintASCallStack), asCALL_CDECL));

    KORVANESH_BIND(engine->RegisterGlobalProperty("const float PI", PropertyAddress(ScriptPi)));
    KORVANESH_BIND(
        engine->RegisterGlobalProperty("const float EPSILON", PropertyAddress(ScriptEpsilon)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const float DEGREES_TO_RADIANS",
                                                  PropertyAddress(ScriptDegreesToRadians)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const float RADIANS_TO_DEGREES",
                                                  PropertyAddress(ScriptRadiansToDegrees)));
    KORVANESH_BIND(
        engine->RegisterGlobalProperty("const int TICKSPEED", PropertyAddress(ScriptTickSpeed)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const uint8 DEFAULT_RENDER_QUEUE",
                                                  PropertyAddress(ScriptDefaultRenderQueue)));
    return true;
}

} // namespace Korvanesh
