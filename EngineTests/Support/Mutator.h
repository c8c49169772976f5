#pragma once
#include <random>
#include <string>

namespace Korvanesh::Test {

//! Changes the input in one to four random steps: a flipped bit, a cut, an insertion of random
//! bytes and of syntax characters, or a copied slice. The result is at most longest bytes.
inline std::string Mutate(std::string input, std::mt19937& random, const std::string& syntax,
                          size_t longest) {
    const auto below = [&random](size_t limit) {
        return limit == 0 ? 0 : static_cast<size_t>(random() % limit);
    };

    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        switch (random() % 4) {
        case 0:
            if (!input.empty())
                input[below(input.size())] ^= static_cast<char>(1 << (random() % 8));
            break;
        case 1:
            input.resize(below(input.size() + 1));
            break;
        case 2: {
            std::string inserted;
            const size_t count = 1 + below(8);
            for (size_t i = 0; i < count; ++i) {
                inserted +=
                    random() % 2 == 0 ? syntax[below(syntax.size())] : static_cast<char>(random());
            }
            input.insert(below(input.size() + 1), inserted);
            break;
        }
        default: {
            const size_t start = below(input.size() + 1);
            const std::string slice = input.substr(start, below(input.size() - start + 1));
            input.insert(below(input.size() + 1), slice);
        }
        }
    }
    if (input.size() > longest)
        input.resize(longest);
    return input;
}

//! The input with every byte outside printable ASCII, and the backslash, as \xNN
inline std::string Escaped(const std::string& input) {
    std::string result;
    for (const char character : input) {
        const auto code = static_cast<unsigned char>(character);
        if (code >= 32 && code < 127 && character != '\\') {
            result += character;
        } else {
            static const char* digits = "0123456789ABCDEF";
            result += "\\x";
            result += digits[code >> 4];
            result += digits[code & 15];
        }
    }
    return result;
}

} // namespace Korvanesh::Test
