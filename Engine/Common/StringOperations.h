#pragma once
#include <cstddef>
#include <string>

namespace Korvanesh {

//! Static string utilities
class StringOperations {
public:
    StringOperations() = delete;

    //! The text before the first ':', empty when there is none
    static std::string URLProtocol(const std::string& url);
    //! The scheme-and-host part of a URL with one trailing '/'
    static std::string BaseHostName(const std::string& url);
    //! The path part after the scheme and host, without the fragment (from the first '#');
    //! stripoptions also cuts off the query (from the path's first '?')
    static std::string URLPath(const std::string& url, bool stripoptions = true);
    //! True when the text is made of letters, digits and dots and holds at least one dot
    static bool IsURLDomain(const std::string& str);
    //! Turns "scheme://anything//domain//rest", as left by gluing an absolute link behind a
    //! base, back into "scheme://domain/rest"
    static std::string RemovePartsBeforeAbsoluteURLParts(const std::string& url);
    //! Resolves the link second against the base first
    static std::string CombineURL(const std::string& first, const std::string& second);

    //! Widens a NUL-terminated character array of count elements (the NUL included, count at
    //! least 1) byte by byte
    static void MakeString(std::wstring& str, const char* characters, size_t count);

    //! The path without the extension of its file name: cut before the last '.' that comes
    //! after the last '/' or '\\'; unchanged when the file name has no '.'
    static std::string RemoveExtension(const std::string& path);

    //! Removes every leading and trailing byte of value 32 or less (bytes 0x80-0xFF stay)
    static void TrimSpaces(std::string& str);

    //! Every occurrence of pattern, from the left and without overlaps, replaced by replacement;
    //! replacements are not searched again. An empty pattern leaves the text unchanged.
    static std::string Replace(const std::string& text, const std::string& pattern,
                               const std::string& replacement);

    //! True when both texts have the same length and each pair of characters is equal or differs
    //! only in the case of an ASCII letter; nothing else is folded
    static bool EqualsCaseInsensitive(const std::string& first, const std::string& second);
    static bool EqualsCaseInsensitive(const std::wstring& first, const std::wstring& second);
};

} // namespace Korvanesh
