/*
 * Lets Catch2 show a key in a test report by its two numbers, such as Key(65, 2).
 */
#pragma once
#include "Input/Key.h"

#include <catch2/catch.hpp>

#include <string>

namespace Catch {

template <>
struct StringMaker<Korvanesh::Key<int>> {
    static std::string convert(const Korvanesh::Key<int>& key) {
        return "Key(" + std::to_string(key.Code) + ", " + std::to_string(key.Modifiers) + ")";
    }
};

} // namespace Catch
