#pragma once
// The UDP socket of a network handler, behind an interface so that tests can put faults between
// the wire and the handler
#include <SFML/Network/IpAddress.hpp>

#include <cstdint>
#include <memory>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

enum class DATAGRAM_STATUS : uint8_t {
    //! One datagram was received whole
    Done = 0,
    //! Nothing to read now
    NotReady = 1,
    //! The socket failed; reading stops until the next update
    Error = 2
};

//! A non-blocking datagram socket. Not thread safe: the network handler holds its socket mutex
//! around every call.
class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;

    //! Binds to the port (0: one the system picks) on the address; the socket never blocks after
    //! this. False when the bind fails.
    virtual bool Bind(uint16_t port, const sf::IpAddress& address) = 0;
    virtual void Unbind() = 0;
    //! The bound local port, 0 when unbound
    virtual uint16_t GetLocalPort() const = 0;

    //! Sends the packet's bytes as one datagram; delivery is not reported
    virtual void Send(sf::Packet& packet, const sf::IpAddress& target, uint16_t port) = 0;

    //! Reads one datagram, its sender and the sender's port
    virtual DATAGRAM_STATUS Receive(sf::Packet& packet, sf::IpAddress& sender, uint16_t& port) = 0;

    //! The descriptor that becomes readable when a datagram waits; -1 when unbound
    virtual int GetNativeHandle() const = 0;
};

//! The production socket
std::unique_ptr<DatagramSocket> CreateUdpSocket();

} // namespace Korvanesh
