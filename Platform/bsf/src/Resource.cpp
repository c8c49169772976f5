/*
 * Makes random identifiers of 16 bytes and prints them in the usual dashed form. All zero bytes
 * stand for no identifier, a value generate cannot return because it sets the version bits.
 */
#include "bsf/Resource.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace bs {

UUID UUID::generate() {
    // The generator is shared by all callers and its state changes with each number, so drawing
    // from it needs the lock.
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};

    std::array<uint8_t, 16> bytes{};
    {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t i = 0; i < bytes.size(); i += 8) {
            // Two 64-bit numbers fill the 16 bytes, lowest byte first.
            const uint64_t value = generator();
            for (size_t j = 0; j < 8; ++j)
                bytes[i + j] = static_cast<uint8_t>(value >> (8 * j));
        }
    }

    // Version 4, variant 1
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and forces the top two to binary 10, so 0xFF becomes 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

bool UUID::empty() const {
    for (uint8_t byte : Bytes) {
        if (byte != 0)
            return false;
    }
    return true;
}

std::string UUID::toString() const {
    std::string result;
    // Room for two hex digits and the terminator that snprintf adds.
    char digits[3];
    for (size_t i = 0; i < Bytes.size(); ++i) {
        // Dashes before these bytes group the digits 8-4-4-4-12, which makes 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            result += '-';
        std::snprintf(digits, sizeof(digits), "%02x", Bytes[i]);
        result += digits;
    }
    return result;
}

} // namespace bs
