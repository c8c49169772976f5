/*
 * Turns values and named lists into text that shows both type and content, so that int 1 and
 * double 1 read differently in a test report. The Describe overloads build on each other: a list
 * describes its values one by one, and a value passed by reference goes through the pointer form.
 * The StringMaker specialisations hand the same text to Catch2 for its failed assertions.
 */
#pragma once
#include "Common/DataStoring/NamedVariableList.h"

#include <catch2/catch.hpp>

#include <iomanip>
#include <sstream>
#include <string>

namespace Korvanesh::Test {

//! A value as its kind and exact value, such as int 12, float 0.5 or string "a"
inline std::string Describe(const VariableBlock* value) {
    if (!value)
        return "null";
    // An invalid value is answered here, before the switch reads the type from its block.
    if (!value->IsValid())
        return "empty";

    std::ostringstream text;
    switch (value->GetBlock()->Type) {
    case DATABLOCK_TYPE_INT:
        text << "int " << value->ConvertToInt();
        break;
    case DATABLOCK_TYPE_FLOAT:
        // Nine significant digits tell any two different floats apart, and the seventeen below do
        // the same for doubles; the stream's default of six would print close values alike.
        text << "float " << std::setprecision(9) << value->ConvertToFloat();
        break;
    case DATABLOCK_TYPE_DOUBLE:
        text << "double " << std::setprecision(17) << value->ConvertToDouble();
        break;
    case DATABLOCK_TYPE_BOOL:
        text << "bool " << (value->ConvertToBool() ? "true" : "false");
        break;
    case DATABLOCK_TYPE_CHAR:
        // The cast prints the character's number, so 'A' gives char 65 and a control character
        // stays readable.
        text << "char " << static_cast<int>(value->ConvertToChar());
        break;
    case DATABLOCK_TYPE_STRING:
        text << "string \"" << value->ConvertToString() << "\"";
        break;
    case DATABLOCK_TYPE_WSTRING:
        text << "wstring \"" << value->ConvertToString() << "\"";
        break;
    default:
        text << "type " << value->GetBlock()->Type;
    }
    return text.str();
}

inline std::string Describe(const VariableBlock& value) {
    return Describe(&value);
}

//! A list as its name and its values, such as a = [int 1, string "b"]
inline std::string Describe(const NamedVariableList& list) {
    // A list without values gives a = [], since the separator is written only from the second
    // value on.
    std::string text = list.GetName() + " = [";
    for (size_t i = 0; i < list.GetVariableCount(); ++i) {
        if (i != 0)
            text += ", ";
        text += Describe(list.GetValueDirect(i));
    }
    return text + "]";
}

} // namespace Korvanesh::Test

namespace Catch {

template <>
struct StringMaker<Korvanesh::VariableBlock> {
    static std::string convert(const Korvanesh::VariableBlock& value) {
        return Korvanesh::Test::Describe(value);
    }
};

template <>
struct StringMaker<Korvanesh::NamedVariableList> {
    static std::string convert(const Korvanesh::NamedVariableList& list) {
        return Korvanesh::Test::Describe(list);
    }
};

} // namespace Catch
