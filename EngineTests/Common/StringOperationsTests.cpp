/*
 * Checks the URL, trimming, comparing and replacing helpers of StringOperations, mostly through
 * tables whose rows are each run as a separate pass. The helpers are called directly and share no
 * state, so a row can be added without regard to the others. Several rows pin down behaviour that
 * callers may not expect, such as what comes back when a URL has no path or a pattern is empty.
 */
#include "Common/StringOperations.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;

TEST_CASE("URL parts are split off", "[url]") {
    CHECK(StringOperations::URLProtocol("http://host.com/p") == "http");
    CHECK(StringOperations::URLProtocol("nocolon") == "");

    // The result ends in a slash even if the input had none, and text without a protocol is taken
    // as a host. Only empty input stays empty.
    const auto [url, base] = GENERATE(table<std::string, std::string>({
        {"http://host.com/p/q", "http://host.com/"},
        {"http://host.com", "http://host.com/"},
        {"http://host.com/", "http://host.com/"},
        {"word", "word/"},
        {"", ""},
    }));
    CHECK(StringOperations::BaseHostName(url) == base);
}

TEST_CASE("URL paths with and without options", "[url]") {
    // The flag decides whether the query is dropped. Without a slash behind the host there is no
    // path to split off, and the whole URL comes back. In "q.html#x?a=1" the question mark belongs
    // to the fragment, so it goes too.
    const auto [url, strip, path] = GENERATE(table<std::string, bool, std::string>({
        {"http://host.com/p/q?x=1", true, "p/q"},
        {"http://host.com/p/q?x=1", false, "p/q?x=1"},
        {"http://host.com/", true, ""},
        {"http://host.com", true, "http://host.com"},
        {"http://host.com/?x", true, ""},
        {"http://host.com/p?a?b", true, "p"},
        // A fragment is never part of the path, with or without the query
        {"http://host.com/p/q.html#x", true, "p/q.html"},
        {"http://host.com/p/q.html#x", false, "p/q.html"},
        {"http://host.com/p/q.html?a=1#x", true, "p/q.html"},
        {"http://host.com/p/q.html?a=1#x", false, "p/q.html?a=1"},
        {"http://host.com/p/q.html#x?a=1", true, "p/q.html"},
        {"http://host.com/#x", true, ""},
        {"", true, ""},
    }));
    CHECK(StringOperations::URLPath(url, strip) == path);
}

TEST_CASE("URL domains are letters, digits and dots", "[url]") {
    // Allowed characters alone are not enough: "localhost" is refused for want of a dot. Hyphens
    // are refused too, although real host names may have them.
    const auto [text, domain] = GENERATE(table<std::string, bool>({
        {"site1.com", true},
        {"localhost", false},
        {"", false},
        {"my-site.com", false},
        {"a/b.c", false},
    }));
    CHECK(StringOperations::IsURLDomain(text) == domain);
}

TEST_CASE("Absolute parts glued behind a base are recovered", "[url]") {
    // The part behind a double slash replaces the base only if it looks like a domain.
    // "my-cdn.com" has a hyphen, so that URL is left unchanged, in line with the domain test
    // above.
    const auto [url, result] = GENERATE(table<std::string, std::string>({
        {"http://host/p//cdn.site.com//lib/x.js", "http://cdn.site.com/lib/x.js"},
        {"http://host/p//my-cdn.com//lib/x.js", "http://host/p//my-cdn.com//lib/x.js"},
        {"http://host/p/x.js", "http://host/p/x.js"},
        {"no colon here", "no colon here"},
    }));
    CHECK(StringOperations::RemovePartsBeforeAbsoluteURLParts(url) == result);
}

TEST_CASE("Links are combined with their base", "[url]") {
    // A relative link replaces what follows the last slash of the base: "p/page" with "q" gives
    // "p/q". A leading slash starts again at the host, a double slash keeps only the protocol, and
    // a link with its own protocol replaces the base entirely.
    const auto [first, second, combined] = GENERATE(table<std::string, std::string, std::string>({
        {"", "http://other.com/x", "http://other.com/x"},
        {"http://host.com/p/", "", "http://host.com/p/"},
        {"http://host.com/p/", "q", "http://host.com/p/q"},
        {"http://host.com/p/page", "q", "http://host.com/p/q"},
        {"http://host.com", "q", "http://host.com/q"},
        {"http://host.com/p/page", "/q", "http://host.com/q"},
        {"http://host.com/p", "//h2.com/q", "http://h2.com/q"},
        {"http://host.com/p", "ftp://x.com/y", "ftp://x.com/y"},
        {"http://host.com/p/", "http://host.com/p//cdn.site.com//r", "http://cdn.site.com/r"},
    }));
    CHECK(StringOperations::CombineURL(first, second) == combined);
}

TEST_CASE("MakeString widens each byte to its own value", "[url]") {
    std::wstring result;
    const char ab[] = "ab";
    // The size counts the terminator, which is not copied: sizeof(ab) is 3 and the result has two
    // characters.
    StringOperations::MakeString(result, ab, sizeof(ab));
    CHECK(result == L"ab");

    const char accented[] = "\xE9";
    StringOperations::MakeString(result, accented, sizeof(accented));
    REQUIRE(result.size() == 1);
    // Where char is signed, 0xE9 is negative, and widening it directly would extend the sign
    // instead of giving 233.
    CHECK(static_cast<unsigned>(result[0]) == 0xE9u);

    StringOperations::MakeString(result, "", 1);
    CHECK(result.empty());
}

TEST_CASE("TrimSpaces removes bytes of 32 or less at both ends", "[strings]") {
    // The two bytes of "é" are above 127 and must survive; compared as signed chars they would be
    // negative and count as less than 32. The row with zero bytes needs its explicit length.
    const auto [text, trimmed] = GENERATE(table<std::string, std::string>({
        {"  word  ", "word"},
        {"\t\r\nin side\x01", "in side"},
        {std::string("\0x\0", 3), "x"},
        {"\xC3\xA9 ", "\xC3\xA9"},
        {" \t ", ""},
        {"", ""},
    }));
    // TrimSpaces changes its argument in place, so it gets a copy of the constant row.
    std::string changed = text;
    StringOperations::TrimSpaces(changed);
    CHECK(changed == trimmed);
}

TEST_CASE("EqualsCaseInsensitive folds ASCII letters only", "[strings]") {
    // "@" and "`", like "[" and "{", differ by 32 just as "A" and "a" do, so folding by that bit
    // without a letter check would match them. The same goes for the last bytes of "é" and "É",
    // 0xA9 and 0x89.
    const auto [first, second, equal] = GENERATE(table<std::string, std::string, bool>({
        {"TrUe", "true", true},
        {"abc", "ABC", true},
        {"abc", "abcd", false},
        {"@", "`", false},
        {"[", "{", false},
        {"\xC3\xA9", "\xC3\x89", false},
        {"", "", true},
    }));
    CHECK(StringOperations::EqualsCaseInsensitive(first, second) == equal);
    CHECK(StringOperations::EqualsCaseInsensitive(second, first) == equal);
    CHECK(StringOperations::EqualsCaseInsensitive(std::wstring(first.begin(), first.end()),
                                                  std::wstring(second.begin(), second.end())) ==
          equal);
}

TEST_CASE("Replace substitutes every occurrence once, from the left", "[strings]") {
    // The search goes on behind each match and does not look at inserted text: "aaa" becomes "b"
    // plus the remaining "a", and "xx" becomes "xxxx" instead of growing forever. An empty pattern
    // changes nothing.
    const auto [text, pattern, replacement, result] =
        GENERATE(table<std::string, std::string, std::string, std::string>({
            {"$x-$x!", "$x", "abc", "abc-abc!"},
            {"a$xb", "$x", "abc", "aabcb"},
            {"a", "$x", "abc", "a"},
            {"$", "$x", "abc", "$"},
            {"text", "", "abc", "text"},
            {"aaa", "aa", "b", "ba"},
            {"xx", "x", "xx", "xxxx"},
            {"", "x", "y", ""},
        }));
    CHECK(StringOperations::Replace(text, pattern, replacement) == result);
}
