#pragma once
#include <cstring>
#include <string>

namespace Korvanesh {

//! Text kept inside a value type that scripts hold. The script engine places value objects on
//! its stack at four-byte alignment, where a std::string member (eight-byte aligned) can't
//! live; this holder needs no alignment: it keeps the text on the heap and the address of it
//! as bytes.
class ScriptValueText {
public:
    ScriptValueText() : ScriptValueText(std::string()) {}
    explicit ScriptValueText(const std::string& text) { Store(new std::string(text)); }
    ScriptValueText(const ScriptValueText& other) : ScriptValueText(other.Get()) {}
    ScriptValueText& operator=(const ScriptValueText& other) {
        Text() = other.Get();
        return *this;
    }
    ScriptValueText& operator=(const std::string& text) {
        Text() = text;
        return *this;
    }
    ~ScriptValueText() { delete &Text(); }

    const std::string& Get() const { return Text(); }
    operator const std::string&() const { return Text(); }

private:
    std::string& Text() const {
        std::string* text;
        std::memcpy(&text, Address, sizeof(text));
        return *text;
    }
    void Store(std::string* text) { std::memcpy(Address, &text, sizeof(text)); }

    unsigned char Address[sizeof(std::string*)];
};

static_assert(alignof(ScriptValueText) == 1);

} // namespace Korvanesh
