/*
 * Helpers for URLs, file paths and plain text, working on bytes without decoding UTF-8 or percent
 * escapes. The URL functions share one notion of where the host ends, the first slash that is not
 * part of "://", and CombineURL builds on them to resolve a link against a base address. Apart
 * from MakeString and TrimSpaces, which change their argument, the functions return new values.
 */
#include "Common/StringOperations.h"

#include <algorithm>
#include <cstdint>

namespace Korvanesh {
namespace {

//! The first '/' after position 0 that does not follow ':' or '/', npos when there is none
size_t FindSeparatingSlash(const std::string& url) {
    for (size_t i = 1; i < url.size(); ++i) {
        if (url[i] == '/' && url[i - 1] != ':' && url[i - 1] != '/')
            return i;
    }
    return std::string::npos;
}

// Counts the control characters as blank along with the space; the cast keeps bytes from 128 up
// from looking negative and being trimmed.
bool IsBlank(char character) {
    return static_cast<unsigned char>(character) <= 32;
}

template <class Code>
bool EqualsIgnoringASCIICase(Code first, Code second) {
    if (first == second)
        return true;
    // A lowercase letter can only match its capital, 32 below: 'a' is 97 and 'A' is 65. The range
    // check keeps pairs such as '{' and '[' apart, which also differ by 32.
    if (first >= 'a' && first <= 'z')
        return first == second + 32;
    if (second >= 'a' && second <= 'z')
        return second == first + 32;
    return false;
}

// Code is a type wider than the character, so that adding 32 cannot overflow.
template <class StringType, class Code>
bool EqualsCaseInsensitiveImpl(const StringType& first, const StringType& second) {
    if (first.size() != second.size())
        return false;
    for (size_t i = 0; i < first.size(); ++i) {
        if (!EqualsIgnoringASCIICase(static_cast<Code>(first[i]), static_cast<Code>(second[i])))
            return false;
    }
    return true;
}

} // namespace

std::string StringOperations::URLProtocol(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return "";
    return url.substr(0, colon);
}

std::string StringOperations::BaseHostName(const std::string& url) {
    if (url.empty())
        return "";

    const size_t slash = FindSeparatingSlash(url);
    if (slash != std::string::npos && slash + 1 < url.size())
        return url.substr(0, slash + 1);

    if (url.back() == '/')
        return url;
    return url + "/";
}

std::string StringOperations::URLPath(const std::string& url, bool stripoptions) {
    if (url.empty())
        return "";

    const size_t slash = FindSeparatingSlash(url);
    size_t start = 0;
    if (slash != std::string::npos) {
        if (slash + 1 == url.size())
            return "";
        start = slash + 1;
    }

    // The fragment names a place in the document: it is never part of the resource
    const size_t fragment = std::min(url.find('#', start), url.size());
    // As a browser reads it, the query starts at the path's first '?'
    const size_t end = stripoptions ? std::min(url.find('?', start), fragment) : fragment;
    return url.substr(start, end - start);
}

// Requires at least one dot, so a plain word such as "folder" or an empty string is no domain.
bool StringOperations::IsURLDomain(const std::string& str) {
    bool hasDot = false;
    for (const char character : str) {
        if (character == '.') {
            hasDot = true;
        } else if (!((character >= '0' && character <= '9') ||
                     (character >= 'a' && character <= 'z') ||
                     (character >= 'A' && character <= 'Z'))) {
            return false;
        }
    }
    return hasDot;
}

std::string StringOperations::RemovePartsBeforeAbsoluteURLParts(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return url;

    const size_t domainMark = url.find("//", colon + 3);
    if (domainMark == std::string::npos)
        return url;

    const size_t domainStart = domainMark + 2;
    const size_t domainEnd = url.find("//", domainStart);
    if (domainEnd == std::string::npos)
        return url;

    const std::string domain = url.substr(domainStart, domainEnd - domainStart);
    if (!IsURLDomain(domain))
        return url;

    return URLProtocol(url) + "://" + domain + "/" + url.substr(domainEnd + 2);
}

std::string StringOperations::CombineURL(const std::string& first, const std::string& second) {
    const std::string link = RemovePartsBeforeAbsoluteURLParts(second);

    if (first.empty())
        return link;
    if (link.empty())
        return first;

    // Absolute link
    if (link.find("://") != std::string::npos)
        return link;

    // Scheme-relative link
    if (link.starts_with("//"))
        return URLProtocol(first) + ":" + link;

    // Links starting with "//" have returned by now, so this slash means the root of the base's
    // host.
    const bool linkIsHostRelative = link.front() == '/';

    if (first.back() == '/' && !linkIsHostRelative)
        return first + link;

    if (linkIsHostRelative)
        return BaseHostName(first) + link.substr(1);

    // The last path segment of the base is replaced, unless the base is only a host
    if (FindSeparatingSlash(first) == std::string::npos)
        return first + "/" + link;
    return first.substr(0, first.rfind('/') + 1) + link;
}

// The count includes the terminator, which is not copied: 4 for "abc" gives three characters. It
// must be at least 1, as count - 1 would wrap at 0. Each byte becomes one wide character of the
// same value.
void StringOperations::MakeString(std::wstring& str, const char* characters, size_t count) {
    str.resize(count - 1);
    for (size_t i = 0; i + 1 < count; ++i)
        str[i] = static_cast<wchar_t>(static_cast<unsigned char>(characters[i]));
}

void StringOperations::TrimSpaces(std::string& str) {
    size_t end = str.size();
    while (end > 0 && IsBlank(str[end - 1]))
        --end;
    size_t start = 0;
    while (start < end && IsBlank(str[start]))
        ++start;
    // The tail goes first, because erasing the front would shift the position in end.
    str.erase(end);
    str.erase(0, start);
}

std::string StringOperations::Replace(const std::string& text, const std::string& pattern,
                                      const std::string& replacement) {
    // An empty pattern would be found at the same position again and again, and the loop would not
    // end.
    if (pattern.empty())
        return text;

    std::string result;
    size_t copied = 0;
    // The search resumes in the original text after each match, so replacements are not searched
    // again: "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t found = text.find(pattern); found != std::string::npos;
         found = text.find(pattern, copied)) {
        result.append(text, copied, found - copied);
        result += replacement;
        copied = found + pattern.size();
    }
    result.append(text, copied, std::string::npos);
    return result;
}

bool StringOperations::EqualsCaseInsensitive(const std::string& first, const std::string& second) {
    return EqualsCaseInsensitiveImpl<std::string, int>(first, second);
}

bool StringOperations::EqualsCaseInsensitive(const std::wstring& first,
                                             const std::wstring& second) {
    return EqualsCaseInsensitiveImpl<std::wstring, int64_t>(first, second);
}

std::string StringOperations::RemoveExtension(const std::string& path) {
    // Only a '.' in the file name starts an extension, not one in a folder's name
    const size_t separator = path.find_last_of("/\\");
    // Only the last extension is removed: "dir.x/file.tar.gz" becomes "dir.x/file.tar".
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return path;
    return path.substr(0, dot);
}

} // namespace Korvanesh
