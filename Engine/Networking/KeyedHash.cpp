/*
 * Hashes byte strings to integers with OpenSSL's SipHash, under a random key drawn once per
 * object. The constructor keys a context, and each hash restarts that same context, so calls on
 * one object must not overlap. Values from different objects are not comparable, as their keys
 * differ.
 */
#include "Networking/KeyedHash.h"

#include "Common/Exceptions.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>

namespace Korvanesh {

KeyedHash::KeyedHash() : Algorithm(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr)) {
    std::array<unsigned char, KEY_BYTES> key{};
    size_t outputbytes = OUTPUT_BYTES;
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &outputbytes),
                                     OSSL_PARAM_construct_end()};
    Context = Algorithm ? EVP_MAC_CTX_new(Algorithm) : nullptr;
    const bool keyed = Context && RAND_bytes(key.data(), static_cast<int>(key.size())) == 1 &&
                       EVP_MAC_init(Context, key.data(), key.size(), parameters) == 1;
    // Wipes the local key on success and failure alike, before the throw below can leave the
    // constructor.
    OPENSSL_cleanse(key.data(), key.size());
    if (!keyed) {
        // A constructor that throws gets no destructor call, so the handles are released here.
        _Free();
        throw Exception("KeyedHash: the keyed hash is not available");
    }
}

KeyedHash::~KeyedHash() {
    _Free();
}

uint64_t KeyedHash::Of(const unsigned char* input, size_t size) {
    std::array<unsigned char, OUTPUT_BYTES> digest{};
    size_t length = 0;
    // Starting again without a key keeps the key and the output size
    if (EVP_MAC_init(Context, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(Context, input, size) != 1 ||
        EVP_MAC_final(Context, digest.data(), &length, digest.size()) != 1 ||
        length != digest.size())
        throw Exception("KeyedHash: the keyed hash failed");
    uint64_t value = 0;
    // The first byte ends up most significant: 0x01 then 0x02 gives 0x0102 after two rounds.
    for (const unsigned char byte : digest)
        value = (value << 8) | byte;
    return value;
}

void KeyedHash::_Free() {
    EVP_MAC_CTX_free(Context);
    EVP_MAC_free(Algorithm);
    Context = nullptr;
    Algorithm = nullptr;
}

} // namespace Korvanesh
