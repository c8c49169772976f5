#pragma once
// A small HTTP server on 127.0.0.1 that hands out master-server lists, one answer per request
#include <SFML/Network/SocketSelector.hpp>
#include <SFML/Network/TcpListener.hpp>
#include <SFML/Network/TcpSocket.hpp>
#include <catch2/catch.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Korvanesh::Test {

//! One answer of the stub
struct ListAnswer {
    int Status = 200;
    std::string Body;
    //! Sent only once Release is called
    bool Held = false;
};

//! Answers as many requests as it has answers, in order, then stops. Every wait is bounded, so
//! a test that goes wrong fails instead of hanging.
class ListServerStub {
public:
    explicit ListServerStub(std::vector<ListAnswer> answers) : Answers(std::move(answers)) {
        REQUIRE(Listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost) == sf::Socket::Done);
        Server = std::thread([this] { _Serve(); });
    }
    ~ListServerStub() {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            Stopping = true;
        }
        Release();
        Server.join();
    }

    //! The list host for MasterServerInformation
    std::string Host() const { return "127.0.0.1:" + std::to_string(Listener.getLocalPort()); }

    //! Lets held answers go
    void Release() {
        std::lock_guard<std::mutex> guard(Mutex);
        Released = true;
        Changed.notify_all();
    }

    //! True once count requests arrived, false when the bound ran out first
    bool WaitForRequests(size_t count) {
        std::unique_lock<std::mutex> guard(Mutex);
        return Changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return Requests.size() >= count; });
    }

    std::vector<std::string> GetRequests() const {
        std::lock_guard<std::mutex> guard(Mutex);
        return Requests;
    }
    size_t GetAnswered() const {
        std::lock_guard<std::mutex> guard(Mutex);
        return Answered;
    }
    //! True once count answers were sent, false when the bound ran out first (an answer counts
    //! only after it went out, which may be after its client read it)
    bool WaitForAnswers(size_t count) {
        std::unique_lock<std::mutex> guard(Mutex);
        return Changed.wait_for(guard, std::chrono::seconds(10), [&] { return Answered >= count; });
    }

private:
    void _Serve() {
        sf::SocketSelector selector;
        selector.add(Listener);
        for (const ListAnswer& answer : Answers) {
            if (!_WaitForClient(selector))
                return;
            sf::TcpSocket client;
            if (Listener.accept(client) != sf::Socket::Done)
                return;

            std::string request;
            char buffer[512];
            std::size_t received = 0;
            while (request.find("\r\n\r\n") == std::string::npos &&
                   client.receive(buffer, sizeof(buffer), received) == sf::Socket::Done)
                request.append(buffer, received);
            {
                std::unique_lock<std::mutex> guard(Mutex);
                Requests.push_back(request);
                Changed.notify_all();
                if (answer.Held)
                    Changed.wait_for(guard, std::chrono::seconds(10), [this] { return Released; });
            }

            const std::string reply =
                "HTTP/1.1 " + std::to_string(answer.Status) +
                " Stub\r\nContent-Length: " + std::to_string(answer.Body.size()) +
                "\r\nConnection: close\r\n\r\n" + answer.Body;
            client.send(reply.data(), reply.size());
            client.disconnect();

            std::lock_guard<std::mutex> guard(Mutex);
            ++Answered;
            Changed.notify_all();
        }
    }

    //! False when the stub is being destroyed or no client came within the bound
    bool _WaitForClient(sf::SocketSelector& selector) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (selector.wait(sf::milliseconds(50)))
                return true;
            std::lock_guard<std::mutex> guard(Mutex);
            if (Stopping)
                return false;
        }
        return false;
    }

    const std::vector<ListAnswer> Answers;
    sf::TcpListener Listener;
    std::thread Server;

    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::string> Requests;
    size_t Answered = 0;
    bool Released = false;
    bool Stopping = false;
};

} // namespace Korvanesh::Test
