#pragma once
// The renderer's value types, built-in shader numbers and resource and scene-object handles,
// registered in the script namespace "bs"
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

//! Runs the sub-binders below in this order inside the namespace "bs", then goes back to the
//! namespace in force before
//! \returns false at the first failed registration, which is logged; the namespace then stays
//! "bs"
bool BindBSF(AngelScript::asIScriptEngine* engine);

//! The typedef "Scene" (int32)
bool BindSceneTypedef(AngelScript::asIScriptEngine* engine);
//! "Vector3" with its unit constants
bool BindVector3(AngelScript::asIScriptEngine* engine);
bool BindVector4(AngelScript::asIScriptEngine* engine);
//! "Color" with its hue, saturation and brightness conversions
bool BindColor(AngelScript::asIScriptEngine* engine);
//! "Radian", "Degree" and "Quaternion"
bool BindAnglesAndQuaternion(AngelScript::asIScriptEngine* engine);
bool BindMatrix4(AngelScript::asIScriptEngine* engine);
bool BindPlane(AngelScript::asIScriptEngine* engine);
bool BindRay(AngelScript::asIScriptEngine* engine);
//! "HTexture", also loaded by name
bool BindTexture(AngelScript::asIScriptEngine* engine);
//! "BuiltinShader", "HShader" and "HMaterial"
bool BindShaderAndMaterial(AngelScript::asIScriptEngine* engine);
bool BindMesh(AngelScript::asIScriptEngine* engine);
//! "HSceneObject" and "HRenderable"
bool BindSceneObject(AngelScript::asIScriptEngine* engine);

} // namespace Korvanesh
