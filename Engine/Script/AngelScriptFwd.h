#pragma once
// The script engine's classes and add-ons that headers name only through pointers and references.
// Headers include this instead of declaring them again; sources that call them include
// <angelscript.h> or the add-on's header.

namespace AngelScript {
class asIScriptContext;
class asIScriptEngine;
class asIScriptFunction;
class asIScriptGeneric;
class asIScriptModule;
class asIScriptObject;
class asITypeInfo;
class CScriptArray;
class CScriptBuilder;
class CScriptDictionary;
} // namespace AngelScript
