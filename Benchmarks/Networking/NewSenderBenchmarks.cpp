// What datagrams from senders without a connection cost a server's network handler on 127.0.0.1,
// each beside a control doing the same work in the same benchmark. Each iteration sends a batch of
// datagrams to the handler's socket and then times, in processor time of this thread, the update
// that reads and handles them all.
//
// NewSenderDatagrams: junk (an unknown packet type), which the handler drops after a look at its
// header, against acknowledgement-only datagrams naming four ids, which the handler checks
// against the id of its answer to the sender. naming_ratio_to_junk is the second's time over the
// first's.
//
// StatelessAnswer: connect requests, each answered without keeping anything, against a plain UDP
// echo through the same kind of socket, which reads each datagram and sends it back. The handler
// lets one address have as many answers as the benchmark asks for, so that every request is
// answered (its limit of answers is still looked up). answer_rate_ratio_to_echo is the echo's time
// over the handler's (above 1 is faster).
//
// The handler's log goes to the null device meanwhile: the junk's lines are errors, which
// limited, still reach it.
// Run: EngineBenchmarks --benchmark_filter='NewSender|StatelessAnswer'
#include "Common/Logger.h"
#include "Configuration/AppDefine.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RequestMessages.h"
#include "Networking/WireData.h"

#include "BenchmarkTiming.h"
#include "SmokeRun.h"

#include <SFML/Network/Packet.hpp>
#include <benchmark/benchmark.h>

#include <poll.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;
using Korvanesh::Benchmarks::ThreadSeconds;

namespace {

//! Datagrams a batch: within what one update reads and what the socket's buffer holds
const size_t BATCH = Benchmarks::Amount<size_t>(256, 8);

//! Whether a datagram waits on the descriptor within a second
bool WaitForDatagram(int descriptor) {
    pollfd ready{descriptor, POLLIN, 0};
    return poll(&ready, 1, 1000) > 0;
}

//! The production socket, counting the datagrams it reads and sends
class CountingSocket final : public DatagramSocket {
public:
    CountingSocket() : Inner(CreateUdpSocket()) {}

    bool Bind(uint16_t port, const sf::IpAddress& address) override {
        return Inner->Bind(port, address);
    }
    void Unbind() override { Inner->Unbind(); }
    [[nodiscard]] uint16_t GetLocalPort() const override { return Inner->GetLocalPort(); }
    void Send(sf::Packet& packet, const sf::IpAddress& target, uint16_t port) override {
        ++Sent;
        Inner->Send(packet, target, port);
    }
    DATAGRAM_STATUS Receive(sf::Packet& packet, sf::IpAddress& sender, uint16_t& port) override {
        const DATAGRAM_STATUS status = Inner->Receive(packet, sender, port);
        Read += status == DATAGRAM_STATUS::Done ? 1 : 0;
        return status;
    }
    [[nodiscard]] int GetNativeHandle() const override { return Inner->GetNativeHandle(); }

    size_t Read = 0;
    size_t Sent = 0;

private:
    std::unique_ptr<DatagramSocket> Inner;
};

//! A server role that is never reached: no sender gets a connection here
class UnreachedRole final : public NetworkInterface {
public:
    UnreachedRole() : NetworkInterface(NETWORKED_TYPE::Server) {}

    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override {
        return Connections;
    }
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>&, Connection&) override {}
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>&, Connection&) override {}
    void TickIt() override {}
    void CloseDown() override {}

    std::vector<std::shared_ptr<Connection>> Connections;
};

//! The process's log while it lives, into the null device and nowhere else
class NullLog {
public:
    NullLog() {
        Logger::SetOutputSink([](const std::string&) {});
    }
    ~NullLog() { Logger::SetOutputSink(nullptr); }

    NullLog(const NullLog&) = delete;
    NullLog& operator=(const NullLog&) = delete;

private:
    Logger Log{"/dev/null"};
};

//! A server's handler on 127.0.0.1 and a sender on another socket
struct ServerAndSender {
    ServerAndSender() : Handler(NETWORKED_TYPE::Server, &Role, MakeSocket()) {
        NetworkHandlerSettings settings;
        settings.AnswersPerAddressPerSecond = AddressRateLimit::MAX_PER_SECOND;
        Handler.SetSettings(settings);
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        if (!Handler.Init(uint16_t{0}) || !Sender->Bind(0, sf::IpAddress::LocalHost))
            throw std::runtime_error("a socket could not bind");
    }
    ~ServerAndSender() { Handler.Release(); }

    std::unique_ptr<DatagramSocket> MakeSocket() {
        auto socket = std::make_unique<CountingSocket>();
        Counted = socket.get();
        return socket;
    }

    //! Sends the batch and returns the processor seconds of the updates that read it: one,
    //! unless the system had not yet put all of it in the socket's queue
    double HandleBatch(const std::vector<sf::Packet>& batch) {
        for (sf::Packet packet : batch)
            Sender->Send(packet, sf::IpAddress::LocalHost, Handler.GetOurPort());
        const size_t end = Counted->Read + batch.size();
        double seconds = 0;
        for (int update = 0; update < 100 && Counted->Read < end; ++update) {
            WaitForDatagram(Handler.GetSocketHandle());
            const double start = ThreadSeconds();
            Handler.UpdateAllConnections();
            seconds += ThreadSeconds() - start;
        }
        if (Counted->Read != end)
            throw std::runtime_error("the updates did not read the whole batch");
        return seconds;
    }

    //! Reads what comes back until count datagrams came or none comes for a while; returns the
    //! count read
    size_t DrainSender(size_t count) {
        sf::Packet packet;
        sf::IpAddress from;
        uint16_t port = 0;
        size_t read = 0;
        while (read < count && WaitForDatagram(Sender->GetNativeHandle())) {
            while (Sender->Receive(packet, from, port) == DATAGRAM_STATUS::Done)
                ++read;
        }
        return read;
    }

    NullLog Quiet;
    UnreachedRole Role;
    CountingSocket* Counted = nullptr;
    NetworkHandler Handler;
    std::unique_ptr<DatagramSocket> Sender = CreateUdpSocket();
};

sf::Packet ConnectRequest() {
    sf::Packet packet;
    WireData::FormatRequestBytes(RequestConnect(), 1, Connection::FIRST_PACKET_ID, nullptr, packet);
    return packet;
}

void NewSenderDatagrams(benchmark::State& state) {
    ServerAndSender node;
    std::mt19937 random(109);
    std::uniform_int_distribution<uint32_t> ids(Connection::FIRST_PACKET_ID,
                                                Connection::HIGHEST_FIRST_PACKET_ID);

    sf::Packet junk;
    junk.append("\x00\x07garbage", 9);
    const std::vector<sf::Packet> junkbatch(BATCH, junk);
    std::vector<sf::Packet> namingbatch;
    for (size_t i = 0; i < BATCH; ++i) {
        WireData::FormatAckOnlyPacket({ids(random), ids(random), ids(random), ids(random)},
                                      namingbatch.emplace_back());
    }

    double junkseconds = 0;
    double namingseconds = 0;
    try {
        for (auto _ : state) {
            junkseconds += node.HandleBatch(junkbatch);
            namingseconds += node.HandleBatch(namingbatch);
        }
    } catch (const std::runtime_error& error) {
        state.SkipWithError(error.what());
        return;
    }
    if (node.Handler.GetConnectionCount() != 0 || node.Counted->Sent != 0) {
        state.SkipWithError("a datagram that proves nothing was answered or kept");
        return;
    }

    const double datagrams = static_cast<double>(BATCH) * static_cast<double>(state.iterations());
    state.counters["junk_us"] = junkseconds * 1e6 / datagrams;
    state.counters["naming_4_ids_us"] = namingseconds * 1e6 / datagrams;
    state.counters["naming_ratio_to_junk"] = namingseconds / junkseconds;
}

void StatelessAnswer(benchmark::State& state) {
    ServerAndSender node;
    std::unique_ptr<DatagramSocket> echo = CreateUdpSocket();
    if (!echo->Bind(0, sf::IpAddress::LocalHost)) {
        state.SkipWithError("the echo could not bind");
        return;
    }
    const std::vector<sf::Packet> batch(BATCH, ConnectRequest());

    double answerseconds = 0;
    double echoseconds = 0;
    size_t answers = 0;
    size_t echoes = 0;
    try {
        for (auto _ : state) {
            answerseconds += node.HandleBatch(batch);
            answers += node.DrainSender(BATCH);

            for (sf::Packet packet : batch)
                node.Sender->Send(packet, sf::IpAddress::LocalHost, echo->GetLocalPort());
            sf::Packet packet;
            sf::IpAddress from;
            uint16_t port = 0;
            for (size_t echoed = 0; echoed < BATCH && WaitForDatagram(echo->GetNativeHandle());) {
                const double start = ThreadSeconds();
                while (echo->Receive(packet, from, port) == DATAGRAM_STATUS::Done) {
                    echo->Send(packet, from, port);
                    ++echoed;
                }
                echoseconds += ThreadSeconds() - start;
            }
            echoes += node.DrainSender(BATCH);
        }
    } catch (const std::runtime_error& error) {
        state.SkipWithError(error.what());
        return;
    }
    const auto expected = BATCH * static_cast<size_t>(state.iterations());
    if (answers != expected || echoes != expected || node.Handler.GetConnectionCount() != 0) {
        state.SkipWithError("not every connect request was answered, or something was kept");
        return;
    }

    const double datagrams = static_cast<double>(expected);
    state.counters["answer_us"] = answerseconds * 1e6 / datagrams;
    state.counters["echo_us"] = echoseconds * 1e6 / datagrams;
    state.counters["answer_rate_ratio_to_echo"] = echoseconds / answerseconds;
}

} // namespace

BENCHMARK(NewSenderDatagrams)
    ->Iterations(Benchmarks::Iterations(400))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StatelessAnswer)->Iterations(Benchmarks::Iterations(400))->Unit(benchmark::kMillisecond);
