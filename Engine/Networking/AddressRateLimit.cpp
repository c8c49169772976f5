#include "Networking/AddressRateLimit.h"

#include <algorithm>

namespace Korvanesh {

namespace {

//! Fibonacci hashing of the address onto a bucket
size_t BucketOf(const sf::IpAddress& address) {
    static_assert((AddressRateLimit::BUCKETS & (AddressRateLimit::BUCKETS - 1)) == 0,
                  "a power of two of buckets");
    constexpr uint32_t GOLDEN = 0x9E3779B1U;
    constexpr int BITS = 12;
    static_assert(AddressRateLimit::BUCKETS == size_t{1} << BITS, "the bits name every bucket");
    return (address.toInteger() * GOLDEN) >> (32 - BITS);
}

} // namespace

AddressRateLimit::AddressRateLimit() : FullAt(BUCKETS, 0) {}

bool AddressRateLimit::Take(const sf::IpAddress& address, int64_t now, uint32_t persecond) {
    if (persecond == 0)
        return false;
    persecond = std::min(persecond, MAX_PER_SECOND);
    // In units of a thousandth of a second times persecond, so that one taken costs 1000 and a
    // second's worth persecond * 1000, without fractions
    constexpr int64_t ONE = 1000;
    const int64_t scaled = now * static_cast<int64_t>(persecond);
    int64_t& fullat = FullAt[BucketOf(address)];
    const int64_t from = std::max(fullat, scaled);
    if (from - scaled > (static_cast<int64_t>(persecond) - 1) * ONE)
        return false;
    fullat = from + ONE;
    return true;
}

} // namespace Korvanesh
