/*
 * Resizes, splits and joins script strings, with lengths and array sizes tested against the
 * container bound before the result is built. Resizing and splitting work on a local std::string
 * that the engine's own string assignment fills, and need an active script context. Joining reads
 * the array's elements directly and needs no context.
 */
#include "Script/CheckedAddonNatives.h"
#include "Script/NullCheckedNatives.h"
#include "Script/ScriptContainerSizes.h"

using namespace AngelScript;

namespace Korvanesh::CheckedNatives {
namespace {

bool FitsString(uint64_t length) {
    return FitsScriptContainer(length, "string");
}

asITypeInfo* StringType(asIScriptEngine* engine) {
    return engine->GetTypeInfoByName("string");
}

} // namespace

void StringResize(std::string* text, asUINT length) {
    asIScriptContext* context = asGetActiveContext();
    if (!context || !FitsString(length))
        return;
    // The script's string is copied out and back by the string type's own behaviour, wherever
    // it sits on the script's stack
    asIScriptEngine* engine = context->GetEngine();
    std::string resized;
    // Both assignments go through the engine with the registered string type; only the local copy
    // is resized in between.
    engine->AssignScriptObject(&resized, text, StringType(engine));
    resized.resize(length);
    engine->AssignScriptObject(text, &resized, StringType(engine));
}

CScriptArray* StringSplit(const std::string* text, const std::string& delimiter) {
    asIScriptContext* context = asGetActiveContext();
    if (!context)
        return nullptr;
    // An empty delimiter would be found at every position without ever moving on
    if (delimiter.empty()) {
        context->SetException("Empty delimiter");
        return nullptr;
    }

    asIScriptEngine* engine = context->GetEngine();
    std::string whole;
    engine->AssignScriptObject(&whole, const_cast<std::string*>(text), StringType(engine));

    // N delimiters make N + 1 pieces, so a text without any gives one piece. "a,b," split at ","
    // has two finds and three pieces, the last one empty.
    uint64_t pieces = 1;
    for (size_t found = whole.find(delimiter); found != std::string::npos;
         found = whole.find(delimiter, found + delimiter.size())) {
        ++pieces;
    }

    asITypeInfo* type = engine->GetTypeInfoByDecl("array<string>");
    // Counts an element per piece plus the characters of the whole text. Delimiters are included,
    // so the sum is never below what the pieces' characters need.
    const uint64_t bytes = SaturatingSum(
        SaturatingProduct(pieces, ScriptElementBytes(engine, type->GetSubTypeId())), whole.size());
    if (!FitsScriptContainer(bytes, "array"))
        return nullptr;

    CScriptArray* parts = CScriptArray::Create(type, static_cast<asUINT>(pieces));
    // An array made while an exception is raised is released here, since the caller gets null and
    // could not release it.
    if (context->GetState() == asEXECUTION_EXCEPTION) {
        if (parts)
            parts->Release();
        return nullptr;
    }

    size_t start = 0;
    for (asUINT piece = 0; piece < parts->GetSize(); ++piece) {
        // Repeats the searches of the count, so each piece but the last finds its delimiter. For
        // "a,b," the ranges are 0 to 1, 2 to 3 and 4 to 4; a start equal to the size is still
        // valid for assign.
        const size_t end =
            piece + 1 < parts->GetSize() ? whole.find(delimiter, start) : whole.size();
        // The array's strings are objects of their own, allocated by the script engine
        static_cast<std::string*>(parts->At(piece))->assign(whole, start, end - start);
        start = end + delimiter.size();
    }
    return parts;
}

std::string StringJoin(const CScriptArray& parts, const std::string& delimiter) {
    const asUINT count = parts.GetSize();
    // The test for more than one piece keeps count - 1 from wrapping round on an empty array.
    // Three pieces and a delimiter of two characters start at 4.
    uint64_t length = count > 1 ? SaturatingProduct(count - 1, delimiter.size()) : 0;
    for (asUINT piece = 0; piece < count; ++piece)
        length = SaturatingSum(length, static_cast<const std::string*>(parts.At(piece))->size());
    if (!FitsString(length))
        return {};

    std::string joined;
    joined.reserve(length);
    for (asUINT piece = 0; piece < count; ++piece) {
        if (piece > 0)
            joined += delimiter;
        joined += *static_cast<const std::string*>(parts.At(piece));
    }
    return joined;
}

} // namespace Korvanesh::CheckedNatives

namespace Korvanesh::NullCheckDetail {

// Dereferences text, so it must not be null by the time this runs.
KORVANESH_FORWARDS_SCRIPT_OBJECTS uint64_t ScriptStringLength(const std::string* text) {
    return KeptNative<ScriptStringLengthNative, ScriptStringLengthTag>::Native()(*text);
}

} // namespace Korvanesh::NullCheckDetail
