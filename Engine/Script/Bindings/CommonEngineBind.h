#pragma once
// The common engine binder and the binders it runs for named values, events and delegates

namespace AngelScript {
class asIScriptEngine;
class asIScriptGeneric;
} // namespace AngelScript

namespace Korvanesh {

//! Registers "NamedVars" and, through BindScriptSafeVariableBlock, "ScriptSafeVariableBlock"
bool BindNamedVars(AngelScript::asIScriptEngine* engine);
//! Registers "ScriptSafeVariableBlock" with its six factories and conversions
bool BindScriptSafeVariableBlock(AngelScript::asIScriptEngine* engine);
//! Registers "EVENT_TYPE", "Event", "GenericEvent", "EventHandler" and "EventListener"
bool BindEvents(AngelScript::asIScriptEngine* engine);
//! Registers "Delegate" and its callback type "DelegateCallbackFunc"
bool BindDelegate(AngelScript::asIScriptEngine* engine);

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
