#pragma once
// The request messages that carry a body. Each lists its body fields once, in Body(), in wire
// order; the value constructor takes them in the same order and leaves the message number 0.
#include "Networking/NetworkProtocol.h"
#include "Networking/NetworkRequest.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <string>

namespace Korvanesh {

//! Opens the handshake; shows that the sender speaks this protocol
class RequestConnect final : public NetworkRequest {
public:
    explicit RequestConnect(int32_t checkvalue = CONNECT_CHECK_VALUE);
    RequestConnect(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t CheckValue = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.CheckValue);
    }
};

class RequestSecurity final : public NetworkRequest {
public:
    RequestSecurity(CONNECTION_ENCRYPTION encryption, const std::string& securitydata1,
                    const std::string& securitydata2);
    RequestSecurity(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    CONNECTION_ENCRYPTION Encryption = CONNECTION_ENCRYPTION::Undecided;
    std::string SecurityData1;
    std::string SecurityData2;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Encryption, self.SecurityData1, self.SecurityData2);
    }
};

class RequestAuthenticate final : public NetworkRequest {
public:
    explicit RequestAuthenticate(const std::string& username = "", uint64_t token = 0,
                                 const std::string& authdata = "");
    RequestAuthenticate(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string UserName;
    uint64_t Token = 0;
    std::string AuthData;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.UserName, self.Token, self.AuthData);
    }
};

//! Asks for the peer's identification. Only the byte length of SizeBudget counts: it is the
//! limit that the answer is capped with (NetworkResponse::LimitResponseSize).
class RequestIdentification final : public NetworkRequest {
public:
    //! The default budget is 65 'v' characters (not 64): a reply whose four strings total at
    //! most 65 bytes goes out whole, one of 66 bytes loses its display name
    explicit RequestIdentification(const std::string& sizebudget = std::string(65, 'v'));
    RequestIdentification(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string SizeBudget;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.SizeBudget);
    }
};

class RequestRemoteConsoleOpen final : public NetworkRequest {
public:
    explicit RequestRemoteConsoleOpen(int32_t sessiontoken);
    RequestRemoteConsoleOpen(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t SessionToken = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.SessionToken);
    }
};

class RequestRemoteConsoleAccess final : public NetworkRequest {
public:
    explicit RequestRemoteConsoleAccess(int32_t sessiontoken);
    RequestRemoteConsoleAccess(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t SessionToken = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.SessionToken);
    }
};

class RequestDoRemoteConsoleOpen final : public NetworkRequest {
public:
    explicit RequestDoRemoteConsoleOpen(int32_t sessiontoken);
    RequestDoRemoteConsoleOpen(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t SessionToken = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.SessionToken);
    }
};

class RequestJoinServer final : public NetworkRequest {
public:
    explicit RequestJoinServer(int32_t joinid);
    RequestJoinServer(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t JoinId = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.JoinId);
    }
};

class RequestJoinGame final : public NetworkRequest {
public:
    //! Options names the world to join
    explicit RequestJoinGame(const std::string& options = "");
    RequestJoinGame(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string Options;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Options);
    }
};

class RequestGetSingleSyncValue final : public NetworkRequest {
public:
    explicit RequestGetSingleSyncValue(const std::string& name);
    RequestGetSingleSyncValue(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string Name;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Name);
    }
};

class RequestRequestCommandExecution final : public NetworkRequest {
public:
    explicit RequestRequestCommandExecution(const std::string& command);
    RequestRequestCommandExecution(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string Command;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Command);
    }
};

class RequestConnectInput final : public NetworkRequest {
public:
    explicit RequestConnectInput(sf::Packet&& inputdata);
    RequestConnectInput(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    sf::Packet InputData;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.InputData);
    }
};

class RequestWorldClockSync final : public NetworkRequest {
public:
    RequestWorldClockSync(int32_t clockvalue1, int32_t clockvalue2, int32_t clockvalue3,
                          bool clockflag);
    RequestWorldClockSync(uint32_t messagenumber, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t ClockValue1 = 0;
    int32_t ClockValue2 = 0;
    int32_t ClockValue3 = 0;
    bool ClockFlag = false;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.ClockValue1, self.ClockValue2, self.ClockValue3, self.ClockFlag);
    }
};

} // namespace Korvanesh
