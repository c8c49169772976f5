/*
 * Compares MD5 digests with known answers, then checks that feeding the text in pieces changes
 * nothing and that a finished digest stays fixed. The object is used in the order update,
 * finalize, hexdigest.
 */
#include "Utility/MD5.h"

#include <catch2/catch.hpp>

#include <sstream>

using namespace Korvanesh;

TEST_CASE("MD5 gives the digests of the RFC 1321 test suite", "[md5]") {
    const auto [text, digest] = GENERATE(table<std::string, std::string>({
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    }));

    CHECK(md5(text) == digest);

    std::ostringstream streamed;
    streamed << MD5(text);
    CHECK(streamed.str() == digest);
}

TEST_CASE("MD5 fed in pieces matches MD5 fed at once", "[md5]") {
    // Padding adds one byte and an eight-byte length, so 55 bytes still fill exactly one 64-byte
    // block (55 + 1 + 8), while 56 need a second. The other lengths lie on and around block ends.
    const size_t length = GENERATE(55, 56, 63, 64, 65, 127, 128, 200);
    const size_t piece = GENERATE(1, 7, 64);

    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);

    MD5 pieces;
    for (size_t at = 0; at < text.size(); at += piece) {
        // The last piece may be shorter: 200 bytes in pieces of 64 go in as 64, 64, 64 and 8.
        const size_t size = std::min(piece, text.size() - at);
        pieces.update(text.data() + at, static_cast<unsigned int>(size));
    }
    CHECK(pieces.finalize().hexdigest() == MD5(text).hexdigest());
}

TEST_CASE("MD5 is empty before finalize and finalizes once", "[md5]") {
    MD5 digest;
    CHECK(digest.hexdigest().empty());
    digest.update("abc", 3);
    const std::string first = digest.finalize().hexdigest();
    CHECK(first == "900150983cd24fb0d6963f7d28e17f72");
    // Data added after finalize is ignored, and finalizing again gives the same digest.
    digest.update("more", 4);
    CHECK(digest.finalize().hexdigest() == first);
}
