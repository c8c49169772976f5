#include "Networking/AddressRateLimit.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <vector>

using namespace Korvanesh;

TEST_CASE("AddressRateLimit gives each address its rate", "[networking]") {
    AddressRateLimit limit(std::make_shared<KeyedHash>());
    const sf::IpAddress address(10, 1, 2, 3);

    for (int i = 0; i < 4; ++i)
        CHECK(limit.Take(address, 0, 4));
    CHECK_FALSE(limit.Take(address, 0, 4));
    CHECK_FALSE(limit.Take(address, 249, 4));
    CHECK(limit.Take(address, 250, 4));
    CHECK_FALSE(limit.Take(address, 0, 0));
}

// A sender that owns many addresses, a /16 and the addresses that fell in one bucket under the
// unkeyed hash used before, finds among them no more sharers of a victim's bucket than chance
// gives, and which ones share it changes with the secret
TEST_CASE("AddressRateLimit buckets cannot be aimed at", "[networking]") {
    const sf::IpAddress victim(192, 0, 2, 77);

    std::vector<sf::IpAddress> owned;
    for (uint32_t host = 0; host < 65536; ++host)
        owned.emplace_back((uint32_t{198} << 24) | (uint32_t{51} << 16) | host);
    // Fibonacci hashing, as anyone can compute it
    const auto unkeyed = [](const sf::IpAddress& address) {
        return (address.toInteger() * 0x9E3779B1U) >> 20;
    };
    for (uint32_t host = 0; owned.size() < 65536 + 2048; ++host) {
        const sf::IpAddress address(host * 7919U + 1U);
        if (unkeyed(address) == unkeyed(victim))
            owned.push_back(address);
    }

    const double expected = static_cast<double>(owned.size()) / AddressRateLimit::BUCKETS;
    const double bound = expected + 6 * std::sqrt(expected);

    AddressRateLimit first(std::make_shared<KeyedHash>());
    AddressRateLimit second(std::make_shared<KeyedHash>());
    size_t sharefirst = 0;
    size_t shareboth = 0;
    for (const auto& address : owned) {
        if (first.BucketOf(address) != first.BucketOf(victim))
            continue;
        ++sharefirst;
        if (second.BucketOf(address) == second.BucketOf(victim))
            ++shareboth;
    }
    CHECK(static_cast<double>(sharefirst) <= bound);
    // Of those, under another secret, about one in BUCKETS
    CHECK(shareboth <= 2);
}
