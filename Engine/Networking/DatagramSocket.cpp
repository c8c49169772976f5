#include "Networking/DatagramSocket.h"

#include <SFML/Network/Packet.hpp>
#include <SFML/Network/UdpSocket.hpp>

#include <fcntl.h>
#include <sys/socket.h>

namespace Korvanesh {

namespace {

//! Room in each direction for a burst of a few hundred full datagrams, so that a peer that sends
//! a window of messages at once does not lose most of it in the kernel before it is read. The
//! system may grant less.
constexpr int SOCKET_BUFFER_BYTES = 1 << 20;

class UdpDatagramSocket final : public DatagramSocket {
    //! Gives access to the descriptor, which the library keeps protected
    class Socket : public sf::UdpSocket {
    public:
        using sf::UdpSocket::getHandle;
    };

public:
    bool Bind(uint16_t port, const sf::IpAddress& address) override {
        if (Udp.bind(port, address) != sf::Socket::Done)
            return false;
        Udp.setBlocking(false);
        // No child process (the browser's among them) inherits the socket
        fcntl(Udp.getHandle(), F_SETFD, fcntl(Udp.getHandle(), F_GETFD) | FD_CLOEXEC);
        for (const int option : {SO_RCVBUF, SO_SNDBUF})
            setsockopt(Udp.getHandle(), SOL_SOCKET, option, &SOCKET_BUFFER_BYTES,
                       sizeof(SOCKET_BUFFER_BYTES));
        return true;
    }

    void Unbind() override { Udp.unbind(); }

    uint16_t GetLocalPort() const override { return Udp.getLocalPort(); }

    void Send(sf::Packet& packet, const sf::IpAddress& target, uint16_t port) override {
        Udp.send(packet, target, port);
    }

    DATAGRAM_STATUS Receive(sf::Packet& packet, sf::IpAddress& sender, uint16_t& port) override {
        unsigned short senderport = 0;
        switch (Udp.receive(packet, sender, senderport)) {
        case sf::Socket::Done:
            port = senderport;
            return DATAGRAM_STATUS::Done;
        case sf::Socket::NotReady:
        case sf::Socket::Partial:
            return DATAGRAM_STATUS::NotReady;
        default:
            return DATAGRAM_STATUS::Error;
        }
    }

    int GetNativeHandle() const override {
        return Udp.getLocalPort() == 0 ? -1 : static_cast<int>(Udp.getHandle());
    }

private:
    Socket Udp;
};

} // namespace

std::unique_ptr<DatagramSocket> CreateUdpSocket() {
    return std::make_unique<UdpDatagramSocket>();
}

} // namespace Korvanesh
