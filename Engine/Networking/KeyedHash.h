#pragma once
// The program's secret: a keyed hash whose outputs only the key's holder can tell
#include <cstddef>
#include <cstdint>

typedef struct evp_mac_st EVP_MAC;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace Korvanesh {

//! OpenSSL's SipHash-2-4 under a key drawn from the system's random source when it is made, one
//! context reused for every input. Whoever does not hold the key cannot tell which inputs give
//! which outputs, nor find inputs whose outputs meet. Used by one thread at a time.
class KeyedHash {
public:
    static constexpr size_t KEY_BYTES = 16;
    static constexpr size_t OUTPUT_BYTES = 8;

    //! Throws when the keyed hash or the random source is not available
    KeyedHash();
    ~KeyedHash();

    KeyedHash(const KeyedHash&) = delete;
    KeyedHash& operator=(const KeyedHash&) = delete;

    //! The hash of the bytes; throws when the library fails
    uint64_t Of(const unsigned char* input, size_t size);

private:
    void _Free();

    EVP_MAC* Algorithm;
    EVP_MAC_CTX* Context = nullptr;
};

} // namespace Korvanesh
