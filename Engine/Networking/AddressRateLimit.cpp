/*
 * Limits how often something is taken per address, with one stored time per bucket instead of a
 * token count and a refill step. Take looks up the bucket through BucketOf's keyed hash and
 * compares its stored time with now.
 */
#include "Networking/AddressRateLimit.h"

#include <algorithm>
#include <array>

namespace Korvanesh {

static_assert((AddressRateLimit::BUCKETS & (AddressRateLimit::BUCKETS - 1)) == 0,
              "a power of two of buckets");

AddressRateLimit::AddressRateLimit(std::shared_ptr<KeyedHash> secret)
    : Keyed(std::move(secret)), FullAt(BUCKETS, 0) {}

size_t AddressRateLimit::BucketOf(const sf::IpAddress& address) const {
    const uint32_t host = address.toInteger();
    const std::array<unsigned char, 4> input{
        static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
        static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
    return static_cast<size_t>(Keyed->Of(input.data(), input.size()) & (BUCKETS - 1));
}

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
    // At 5 a second and now = 1000, scaled is 5000; five takes move fullat to 10000, and the sixth
    // sees 5000 > 4000 and fails. At 1200 ms one fits again.
    if (from - scaled > (static_cast<int64_t>(persecond) - 1) * ONE)
        return false;
    fullat = from + ONE;
    return true;
}

} // namespace Korvanesh
