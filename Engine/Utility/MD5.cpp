/*
 * Computes an MD5 digest from bytes fed in pieces of any size. The update calls gather bytes in a
 * block buffer and pass each full block to transform, which folds it into the four state words.
 * Then finalize pads the tail, appends the bit length and stores the state as the digest that
 * hexdigest prints. State, bit count and buffer carry over between updates, so the pieces must
 * come in message order.
 */
#include "Utility/MD5.h"

#include "Common/Exceptions.h"

#include <cstring>
#include <limits>
#include <ostream>

namespace Korvanesh {
namespace {

constexpr uint32_t InitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Per-step shift amounts, four per round
constexpr uint32_t Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32)
constexpr uint32_t SineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The bit count must be 1 to 31, since a shift by 32 is undefined; the shift table stays within 4
// to 23.
constexpr uint32_t RotateLeft(uint32_t value, uint32_t bits) {
    return (value << bits) | (value >> (32 - bits));
}

// Lowest byte first on any host: 0x67452301 becomes 01 23 45 67.
void EncodeLittleEndian(uint8_t* output, const uint32_t* input, unsigned int words) {
    for (unsigned int i = 0; i < words; ++i) {
        for (unsigned int byte = 0; byte < 4; ++byte)
            output[i * 4 + byte] = static_cast<uint8_t>(input[i] >> (byte * 8));
    }
}

} // namespace

MD5::MD5() {
    std::memcpy(state, InitialState, sizeof(state));
}

MD5::MD5(const std::string& text) : MD5() {
    // The cast below would cut a longer size short and hash only part of the text.
    if (text.size() > std::numeric_limits<unsigned int>::max())
        throw InvalidArgument("input string too long");
    update(text.c_str(), static_cast<unsigned int>(text.size()));
    finalize();
}

void MD5::update(const unsigned char* input, unsigned int length) {
    // Bytes already waiting in the buffer: after 70 bytes count[0] is 560, giving index 6.
    unsigned int index = count[0] / 8 % BLOCK_SIZE;

    // The bit count is 64 bits wide, kept as two words
    if ((count[0] += (length << 3)) < (length << 3))
        ++count[1];
    // The top three bits of the length, which the shift by 3 pushed out of the low word.
    count[1] += (length >> 29);

    const unsigned int firstPart = BLOCK_SIZE - index;
    unsigned int i = 0;

    // With 60 bytes buffered and 100 coming, 4 complete the buffer, 64 are hashed straight from
    // the input and 32 are kept.
    if (length >= firstPart) {
        std::memcpy(&buffer[index], input, firstPart);
        transform(buffer);

        for (i = firstPart; i + BLOCK_SIZE <= length; i += BLOCK_SIZE)
            transform(&input[i]);

        index = 0;
    }

    // When no block was completed, i is still 0 and the whole input is appended after the buffered
    // bytes.
    std::memcpy(&buffer[index], &input[i], length - i);
}

void MD5::update(const char* input, unsigned int length) {
    update(reinterpret_cast<const unsigned char*>(input), length);
}

MD5& MD5::finalize() {
    // A second call must not pad again, so the digest stays as it was.
    if (finalized)
        return *this;

    static constexpr uint8_t padding[BLOCK_SIZE] = {0x80};

    uint8_t bits[8];
    // Saved before padding, because update counts the padding bytes too.
    EncodeLittleEndian(bits, count, 2);

    const unsigned int index = count[0] / 8 % BLOCK_SIZE;
    // Leaves exactly 8 bytes of a block for the length, with at least one padding byte. A tail of
    // 3 bytes gets 53; a tail of 60 gets 60 and spills into a second block.
    const unsigned int padLength = index < 56 ? 56 - index : 120 - index;
    update(padding, padLength);
    update(bits, 8);

    EncodeLittleEndian(digest, state, 4);

    std::memset(buffer, 0, sizeof(buffer));
    std::memset(count, 0, sizeof(count));
    finalized = true;
    return *this;
}

std::string MD5::hexdigest() const {
    if (!finalized)
        return "";

    static constexpr char digits[] = "0123456789abcdef";
    std::string result;
    result.reserve(32);
    for (uint8_t byte : digest) {
        result += digits[byte >> 4];
        result += digits[byte & 0xf];
    }
    return result;
}

void MD5::transform(const uint8_t block[BLOCK_SIZE]) {
    uint32_t words[16];
    for (unsigned int i = 0; i < 16; ++i) {
        // Built byte by byte, so neither host byte order nor the alignment of the caller's input
        // matters.
        words[i] = static_cast<uint32_t>(block[i * 4]) |
                   (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
                   (static_cast<uint32_t>(block[i * 4 + 2]) << 16) |
                   (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    }

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    for (unsigned int step = 0; step < 64; ++step) {
        const unsigned int round = step / 16;
        uint32_t mixed;
        unsigned int word;

        switch (round) {
        case 0:
            mixed = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            mixed = (d & b) | (~d & c);
            // The odd multiplier makes the round use each of the 16 words once: steps 16, 17 and
            // 18 take words 1, 6 and 11.
            word = (5 * step + 1) % 16;
            break;
        case 2:
            mixed = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            mixed = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }

        const uint32_t rotated =
            RotateLeft(a + mixed + SineTable[step] + words[word], Shifts[round][step % 4]);
        // The order matters: each variable takes its neighbour's old value, so b changes last.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }

    // Adding to the earlier state, instead of replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

std::string md5(const std::string& text) {
    return MD5(text).hexdigest();
}

std::ostream& operator<<(std::ostream& out, const MD5& digest) {
    return out << digest.hexdigest();
}

} // namespace Korvanesh
