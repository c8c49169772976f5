#pragma once
// A limit of how often this side sends to one address that holds no connection here, in a table
// of fixed size, so that senders forging many addresses cannot grow it
#include "Networking/KeyedHash.h"

#include <SFML/Network/IpAddress.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace Korvanesh {

//! Each address draws on a bucket that refills at a steady rate up to one second's worth; a few
//! addresses may share a bucket, which only makes their limit tighter. Buckets keep no address,
//! so a forger gains nothing from crafting addresses that share one: naming the address itself
//! costs the same. The bucket is chosen by the program's secret keyed hash of the address, so
//! that a sender cannot tell which of the addresses it owns share a bucket with another's: each
//! does by chance alone, one in BUCKETS.
class AddressRateLimit {
public:
    //! Buckets in the table
    static constexpr size_t BUCKETS = 4096;
    //! The highest rate; a higher one counts as this
    static constexpr uint32_t MAX_PER_SECOND = 1'000'000;

    explicit AddressRateLimit(std::shared_ptr<KeyedHash> secret);

    //! Takes one from the address's bucket at now (milliseconds) and says whether there was one;
    //! the bucket refills at persecond a second, up to persecond
    [[nodiscard]] bool Take(const sf::IpAddress& address, int64_t now, uint32_t persecond);

    //! The bucket that the address draws on
    [[nodiscard]] size_t BucketOf(const sf::IpAddress& address) const;

private:
    std::shared_ptr<KeyedHash> Keyed;
    //! For each bucket, when it would be full again, in milliseconds times persecond: one taken
    //! moves it 1000 on, and a bucket whose time lies a second or more ahead is empty
    std::vector<int64_t> FullAt;
};

} // namespace Korvanesh
