#pragma once
#include <string>
#include <utility>

//! The library's text: UTF-16. Made from UTF-8 (bytes that are not UTF-8 become U+FFFD) or
//! UTF-16, given back as either (unpaired surrogates become U+FFFD).
class CefString {
public:
    CefString() = default;
    CefString(const char* utf8);
    CefString(const std::string& utf8);
    CefString(std::u16string utf16) : Text(std::move(utf16)) {}
    CefString(const char16_t* utf16) : Text(utf16) {}

    std::string ToString() const;
    const std::u16string& ToString16() const { return Text; }

    bool empty() const { return Text.empty(); }
    size_t length() const { return Text.size(); }

    friend bool operator==(const CefString&, const CefString&) = default;
    friend bool operator<(const CefString& first, const CefString& second) {
        return first.Text < second.Text;
    }

private:
    std::u16string Text;
};
