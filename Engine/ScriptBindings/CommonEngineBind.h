#pragma once
// The common engine binder and the binders it runs for named values (NamedValuesBind.cpp), events
// and delegates (EventsBind.cpp), sound (SoundBind.cpp), and the engine, its services, the
// application and game modules (EngineServicesBind.cpp)
#include "Script/AngelScriptFwd.h"

#include <string>

namespace Korvanesh {

class AudioSource;
class Engine;
class SoundDevice;
class ThreadingManager;

//! Registers "NamedVars" and, through BindScriptSafeVariableBlock, "ScriptSafeVariableBlock"
bool BindNamedVars(AngelScript::asIScriptEngine* engine);
//! Registers "ScriptSafeVariableBlock" with its six factories and conversions
bool BindScriptSafeVariableBlock(AngelScript::asIScriptEngine* engine);
//! Registers "EVENT_TYPE", "Event", "GenericEvent", "EventHandler" and "EventListener"
bool BindEvents(AngelScript::asIScriptEngine* engine);
//! Registers "Delegate" and its callback type "DelegateCallbackFunc"
bool BindDelegate(AngelScript::asIScriptEngine* engine);

//! Registers the audio library's source interface as "cAudio::IAudioSource" (references only)
bool BindAudioSourceInterface(AngelScript::asIScriptEngine* engine);
//! Registers the counted "AudioSource"
bool BindAudioSource(AngelScript::asIScriptEngine* engine);
//! Runs BindAudioSource, then registers "SoundDevice"
bool BindSoundDevice(AngelScript::asIScriptEngine* engine);
//! Registers "FILEGROUP" and "FileSystem"; the file searches only under "FullFileSystem"
bool BindFileSystem(AngelScript::asIScriptEngine* engine);
//! Registers "Graphics", which scripts only pass on
bool BindGraphics(AngelScript::asIScriptEngine* engine);
//! Registers "ThreadingManager" and its callback type "BackgroundThreadTask"
bool BindThreadingManager(AngelScript::asIScriptEngine* engine);
//! Registers "Window" and the namespace function "Window::GetGlobalWindowCount"
bool BindWindow(AngelScript::asIScriptEngine* engine);
//! Registers "Engine" with its service accessors and "Invoke"; runs BindRandom
bool BindEngine(AngelScript::asIScriptEngine* engine);
//! Registers "Random"
bool BindRandom(AngelScript::asIScriptEngine* engine);
//! Registers "NETWORKED_TYPE" and "KorvaneshApplication"
bool BindApplication(AngelScript::asIScriptEngine* engine);
//! Registers the counted "GameModule"
bool BindGameModule(AngelScript::asIScriptEngine* engine);

//! The script "Engine::Invoke": runs the callback, whose reference it takes over, once on the
//! main thread at the engine's next tick
//! \exception InvalidArgument for a null callback, which is neither queued nor released
void InvokeProxy(Engine* engine, AngelScript::asIScriptFunction* callback);
//! The script "ThreadingManager::QueueTaskDelayed": runs the callback, whose reference it takes
//! over, once on a worker thread when the pool's clock has passed the delay; a delay of 0 or
//! less runs at the first chance. Worlds and other main-thread objects are not guarded against
//! such a callback: it hands that work to the main thread with Invoke.
//! \exception InvalidArgument for a null callback, which is neither queued nor released
void QueueTaskDelayedProxy(ThreadingManager* threads, AngelScript::asIScriptFunction* callback,
                           int milliseconds);
//! The script "SoundDevice::Play2DSound": the new source with one reference for the script, or
//! null when none was made
AudioSource* Play2DSoundProxy(SoundDevice* device, const std::string& file, bool looping,
                              bool startpaused);

//! Runs the engine's sub-binders, then registers the logging, assertion, version, mode and
//! call-stack functions and the read-only constants
//! \returns false at the first failed registration, which is logged
bool BindEngineCommon(AngelScript::asIScriptEngine* engine);

//! Both forms of the script "assert": a false expression is logged and raised as a script
//! exception in the calling script; with no script running the application is closed
void AngelScriptAssertWrapper(AngelScript::asIScriptGeneric* generic);
//! The script "PrintCallStack": logs the running script's call stack
void PrintASCallStack();

} // namespace Korvanesh
