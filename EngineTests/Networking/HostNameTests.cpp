#include "Networking/HostName.h"

#include <catch2/catch.hpp>

#include <string>

using namespace Korvanesh;

TEST_CASE("Host names under localhost are the loopback address without a hosts file",
          "[networking]") {
    struct Row {
        std::string Name;
        sf::IpAddress Address;
    };
    const Row row = GENERATE(values<Row>({
        {"localhost", sf::IpAddress::LocalHost},
        {"LocalHost", sf::IpAddress::LocalHost},
        {"localhost.", sf::IpAddress::LocalHost},
        {"game.localhost", sf::IpAddress::LocalHost},
        {"127.0.0.2", sf::IpAddress(127, 0, 0, 2)},
    }));
    CAPTURE(row.Name);
    CHECK(ResolveHostName(row.Name) == row.Address);
}
