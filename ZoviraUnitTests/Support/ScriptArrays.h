#pragma once
#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <catch2/catch.hpp>

#include <vector>

namespace zovira::Test {

//! The elements of a script array of T, which this releases
template <class T>
std::vector<T> TakeScriptArray(AngelScript::CScriptArray* array) {
    REQUIRE(array);
    std::vector<T> elements;
    for (AngelScript::asUINT i = 0; i < array->GetSize(); ++i)
        elements.push_back(*static_cast<const T*>(array->At(i)));
    array->Release();
    return elements;
}

} // namespace zovira::Test
