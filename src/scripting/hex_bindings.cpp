// The hex grid's coordinate functions for scripts
#include "scripting/script_initializer.h"

#include "general/hex.h"

#include "Common/Exceptions.h"
#include "Script/BindHelpers.h"

#include <angelscript.h>

#include <cmath>
#include <cstdint>

using namespace AngelScript;

namespace zovira {
namespace {

//! encodeAxial for scripts: coordinates that have no code raise an exception in the calling
//! script, where the native function would end the program
//! \exception Korvanesh::InvalidArgument for |q| or |r| of ENCODE_AXIAL_OFFSET or more, or NaN
int64_t encodeAxialChecked(double q, double r) {
    // A NaN fails both comparisons
    if (!(std::abs(q) < Hex::ENCODE_AXIAL_OFFSET && std::abs(r) < Hex::ENCODE_AXIAL_OFFSET)) {
        // The limit is strict and applies to the magnitude: q equal to ENCODE_AXIAL_OFFSET or to
        // its negative ends up here, whatever r is. One coordinate out of range is enough.
        throw Korvanesh::InvalidArgument("Coordinates out of range, q and r need to be smaller "
                                         "than ENCODE_AXIAL_OFFSET");
    }
    // Both coordinates are finite and within the limit here, since an infinity fails the
    // comparison as well.
    return Hex::encodeAxial(q, r);
}

// X passes as q and Y as r, so Int2(3, -2) becomes encodeAxialChecked(3, -2) and both script
// overloads share one range check. Its separate name lets asFUNCTION take the address without
// choosing between overloads.
int64_t encodeAxialHexChecked(const Korvanesh::Int2& hex) {
    return encodeAxialChecked(hex.X, hex.Y);
}
} // namespace

// Most operations are registered twice under one script name, once with separate numbers and once
// with a single vector. Float3, Int2 and Int3 have to be known to the script engine beforehand,
// because the declarations use them and nothing here registers them.
bool bindHexFunctions(asIScriptEngine* engine) {
    using Korvanesh::Float3;
    using Korvanesh::Int2;
    using Korvanesh::Int3;

    // Everything up to the reset at the end lands in this namespace, so scripts write, for
    // example, Hex::getHexSize().
    KORVANESH_BIND(engine->SetDefaultNamespace("Hex"));
    KORVANESH_BIND(engine->RegisterGlobalFunction("double getHexSize()",
                                                  asFUNCTION(Hex::getHexSize), asCALL_CDECL));
    // The native function is overloaded, so asFUNCTIONPR names the parameter list and result to
    // pick one version. These have to agree with the declaration string, which the C++ compiler
    // does not check.
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Float3 axialToCartesian(double q, double r)",
        asFUNCTIONPR(Hex::axialToCartesian, (double, double), Float3), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Float3 axialToCartesian(const Int2 &in hex)",
        asFUNCTIONPR(Hex::axialToCartesian, (const Int2&), Float3), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 cartesianToAxial(double x, double z)",
        asFUNCTIONPR(Hex::cartesianToAxial, (double, double), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 cartesianToAxial(const Float3 &in coordinates)",
        asFUNCTIONPR(Hex::cartesianToAxial, (const Float3&), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int3 axialToCube(double q, double r)",
        asFUNCTIONPR(Hex::axialToCube, (double, double), Int3), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int3 axialToCube(const Int2 &in hex)", asFUNCTIONPR(Hex::axialToCube, (const Int2&), Int3),
        asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 cubeToAxial(double x, double y, double z)",
        asFUNCTIONPR(Hex::cubeToAxial, (double, double, double), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 cubeToAxial(const Int3 &in hex)", asFUNCTIONPR(Hex::cubeToAxial, (const Int3&), Int2),
        asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int3 cubeHexRound(double x, double y, double z)",
        asFUNCTIONPR(Hex::cubeHexRound, (double, double, double), Int3), asCALL_CDECL));
    // The vector form takes a Float3, not an Int3, because the input to be rounded can have
    // fractions; the result is whole.
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int3 cubeHexRound(const Float3 &in hex)",
        asFUNCTIONPR(Hex::cubeHexRound, (const Float3&), Int3), asCALL_CDECL));
    // Both encodeAxial forms go to the checked wrappers above and not to the native function, so a
    // script's bad coordinates reach the range check first.
    KORVANESH_BIND(engine->RegisterGlobalFunction("int64 encodeAxial(double q, double r)",
                                                  asFUNCTION(encodeAxialChecked), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("int64 encodeAxial(const Int2 &in hex)",
                                                  asFUNCTION(encodeAxialHexChecked), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("Int2 decodeAxial(int64 s)",
                                                  asFUNCTION(Hex::decodeAxial), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 rotateAxial(double q, double r)",
        asFUNCTIONPR(Hex::rotateAxial, (double, double), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 rotateAxial(const Int2 &in hex)", asFUNCTIONPR(Hex::rotateAxial, (const Int2&), Int2),
        asCALL_CDECL));
    // The count is unsigned on both sides, uint32 in the script and uint32_t in C++, so the native
    // function never receives a negative number of turns.
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 rotateAxialNTimes(double q0, double r0, uint32 n)",
        asFUNCTIONPR(Hex::rotateAxialNTimes, (double, double, uint32_t), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 rotateAxialNTimes(const Int2 &in hex, uint32 n)",
        asFUNCTIONPR(Hex::rotateAxialNTimes, (const Int2&, uint32_t), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 flipHorizontally(double q, double r)",
        asFUNCTIONPR(Hex::flipHorizontally, (double, double), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 flipHorizontally(const Int2 &in hex)",
        asFUNCTIONPR(Hex::flipHorizontally, (const Int2&), Int2), asCALL_CDECL));
    // Without this reset the bindings that registerZoviraScriptTypes makes next, such as
    // GetZoviraGame, would land in the Hex namespace.
    KORVANESH_BIND(engine->SetDefaultNamespace(""));
    return true;
}

} // namespace zovira
