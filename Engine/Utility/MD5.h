#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Korvanesh {

//! The MD5 message digest of RFC 1321, fed in one or more pieces
class MD5 {
public:
    MD5();
    //! Digests the whole text at once
    //! \exception InvalidArgument "input string too long" when the text has over 2^32-1 bytes
    explicit MD5(const std::string& text);

    void update(const unsigned char* input, unsigned int length);
    void update(const char* input, unsigned int length);

    //! Pads the input and computes the digest; later calls do nothing
    MD5& finalize();

    //! The digest as 32 lower-case hex digits, empty before finalize
    std::string hexdigest() const;

private:
    static constexpr unsigned int BLOCK_SIZE = 64;

    void transform(const uint8_t block[BLOCK_SIZE]);

    bool finalized = false;
    uint8_t buffer[BLOCK_SIZE] = {};
    uint32_t count[2] = {0, 0};
    uint32_t state[4];
    uint8_t digest[16] = {};
};

//! The hex digest of a text
std::string md5(const std::string& text);

std::ostream& operator<<(std::ostream& out, const MD5& digest);

} // namespace Korvanesh
