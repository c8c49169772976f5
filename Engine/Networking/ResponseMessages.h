#pragma once
// The response messages that carry a body. Each lists its body fields once, in Body(), in wire
// order; the value constructor takes InResponseTo and then the fields in the same order.
#include "Common/DataStoring/NamedVariableList.h"
#include "Entities/WorldConnection.h"
#include "Networking/NetworkProtocol.h"
#include "Networking/NetworkResponse.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <string>

namespace Korvanesh {

//! Why a request or a join was refused; travels as one byte
enum class NETWORK_RESPONSE_INVALIDREASON : uint8_t {
    //! No particular reason; also given to a connection that has not logged in
    Unspecified = 0,
    ServerFull = 2,
    ServerNotAcceptingPlayers = 3,
    AlreadyConnected = 5,
    NoWorldToJoin = 6,
    VetoedByServer = 7
};

//! How a join or a synchronisation request was accepted; travels as one byte
enum class SERVER_ACCEPTED_TYPE : uint8_t { JoinedServer = 0, SyncStarting = 1, JoinedWorld = 2 };

//! Who may join a server; travels as one byte
enum class SERVER_JOIN_RESTRICT : uint8_t { None = 0, Localhost = 1, LocalNetwork = 2 };

//! A server's state; travels as one byte
enum class SERVER_STATUS : uint8_t { Starting = 0, Running = 1, ShuttingDown = 2 };

//! Answers the connect request with the protocol's check value
class ResponseConnect final : public NetworkResponse {
public:
    ResponseConnect(uint32_t inresponseto, int32_t checkvalue);
    ResponseConnect(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t CheckValue = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.CheckValue);
    }
};

class ResponseSecurity final : public NetworkResponse {
public:
    ResponseSecurity(uint32_t inresponseto, CONNECTION_ENCRYPTION encryption,
                     const std::string& securitydata1, const std::string& securitydata2);
    ResponseSecurity(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    CONNECTION_ENCRYPTION Encryption{};
    std::string SecurityData1;
    std::string SecurityData2;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Encryption, self.SecurityData1, self.SecurityData2);
    }
};

class ResponseAuthenticate final : public NetworkResponse {
public:
    ResponseAuthenticate(uint32_t inresponseto, int32_t userid, uint64_t token);
    ResponseAuthenticate(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t UserId = 0;
    uint64_t Token = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.UserId, self.Token);
    }
};

//! The program's identification strings; NetworkResponse::LimitResponseSize may empty DisplayName
class ResponseIdentification final : public NetworkResponse {
public:
    ResponseIdentification(uint32_t inresponseto, const std::string& displayname,
                           const std::string& gamename, const std::string& gameversion,
                           const std::string& engineversion);
    ResponseIdentification(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string DisplayName;
    std::string GameName;
    std::string GameVersion;
    std::string EngineVersion;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.DisplayName, self.GameName, self.GameVersion, self.EngineVersion);
    }
};

class ResponseInvalidRequest final : public NetworkResponse {
public:
    ResponseInvalidRequest(uint32_t inresponseto, NETWORK_RESPONSE_INVALIDREASON reason,
                           const std::string& message);
    ResponseInvalidRequest(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    NETWORK_RESPONSE_INVALIDREASON Reason{};
    std::string Message;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Reason, self.Message);
    }
};

class ResponseServerDisallow final : public NetworkResponse {
public:
    ResponseServerDisallow(uint32_t inresponseto, const std::string& message,
                           NETWORK_RESPONSE_INVALIDREASON reason);
    ResponseServerDisallow(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string Message;
    NETWORK_RESPONSE_INVALIDREASON Reason{};

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Message, self.Reason);
    }
};

class ResponseServerAllow final : public NetworkResponse {
public:
    ResponseServerAllow(uint32_t inresponseto, SERVER_ACCEPTED_TYPE acceptedtype,
                        const std::string& message);
    ResponseServerAllow(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    SERVER_ACCEPTED_TYPE AcceptedType{};
    std::string Message;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.AcceptedType, self.Message);
    }
};

class ResponseServerStatus final : public NetworkResponse {
public:
    ResponseServerStatus(uint32_t inresponseto, const std::string& servername, bool joinable,
                         SERVER_JOIN_RESTRICT joinrestriction, SERVER_STATUS serverstatus,
                         int32_t players, int32_t maxplayers, int32_t bots,
                         int32_t additionalflags);
    ResponseServerStatus(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string ServerName;
    bool Joinable = false;
    SERVER_JOIN_RESTRICT JoinRestriction{};
    SERVER_STATUS ServerStatus{};
    int32_t Players = 0;
    int32_t MaxPlayers = 0;
    int32_t Bots = 0;
    int32_t AdditionalFlags = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.ServerName, self.Joinable, self.JoinRestriction, self.ServerStatus, self.Players,
              self.MaxPlayers, self.Bots, self.AdditionalFlags);
    }
};

//! One synchronised value; the value constructor copies the list
class ResponseSyncValData final : public NetworkResponse {
public:
    ResponseSyncValData(uint32_t inresponseto, const NamedVariableList& variable);
    ResponseSyncValData(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    NamedVariableList Variable;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Variable);
    }
};

class ResponseSyncDataEnd final : public NetworkResponse {
public:
    ResponseSyncDataEnd(uint32_t inresponseto, bool succeeded);
    ResponseSyncDataEnd(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    bool Succeeded = false;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Succeeded);
    }
};

class ResponseSyncResourceData final : public NetworkResponse {
public:
    ResponseSyncResourceData(uint32_t inresponseto, const std::string& resourcedata);
    ResponseSyncResourceData(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string ResourceData;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.ResourceData);
    }
};

class ResponseCreateNetworkedInput final : public NetworkResponse {
public:
    ResponseCreateNetworkedInput(uint32_t inresponseto, sf::Packet&& inputdata);
    ResponseCreateNetworkedInput(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    sf::Packet InputData;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.InputData);
    }
};

class ResponseUpdateNetworkedInput final : public NetworkResponse {
public:
    ResponseUpdateNetworkedInput(uint32_t inresponseto, int32_t inputid, sf::Packet&& updatedata);
    ResponseUpdateNetworkedInput(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t InputId = 0;
    sf::Packet UpdateData;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.InputId, self.UpdateData);
    }
};

class ResponseDisconnectInput final : public NetworkResponse {
public:
    ResponseDisconnectInput(uint32_t inresponseto, int32_t inputid, int32_t ownerid);
    ResponseDisconnectInput(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    int32_t InputId = 0;
    int32_t OwnerId = 0;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.InputId, self.OwnerId);
    }
};

class ResponseStartWorldReceive final : public NetworkResponse, public StartWorldReceiveData {
public:
    ResponseStartWorldReceive(uint32_t inresponseto, int32_t worldid, int32_t worldtype,
                              const std::string& extraoptions);
    ResponseStartWorldReceive(uint32_t inresponseto, StartWorldReceiveData data);
    ResponseStartWorldReceive(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.WorldType, self.ExtraOptions);
    }
};

class ResponseEntityCreation final : public NetworkResponse, public EntityCreationData {
public:
    ResponseEntityCreation(uint32_t inresponseto, int32_t worldid, int32_t entityid,
                           uint32_t componentcount, sf::Packet&& initialcomponentdata);
    ResponseEntityCreation(uint32_t inresponseto, EntityCreationData data);
    ResponseEntityCreation(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.EntityId, self.ComponentCount, self.InitialComponentData);
    }
};

//! ReferenceTick is -1 when the update refers to no earlier tick
class ResponseEntityUpdate final : public NetworkResponse, public EntityUpdateData {
public:
    ResponseEntityUpdate(uint32_t inresponseto, int32_t worldid, int32_t ticknumber,
                         int32_t referencetick, int32_t entityid, sf::Packet&& updatedata);
    ResponseEntityUpdate(uint32_t inresponseto, EntityUpdateData data);
    ResponseEntityUpdate(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.TickNumber, self.ReferenceTick, self.EntityId, self.UpdateData);
    }
};

class ResponseEntityDestruction final : public NetworkResponse, public EntityDestructionData {
public:
    ResponseEntityDestruction(uint32_t inresponseto, int32_t worldid, int32_t entityid);
    ResponseEntityDestruction(uint32_t inresponseto, EntityDestructionData data);
    ResponseEntityDestruction(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.EntityId);
    }
};

class ResponseEntityLocalControlStatus final : public NetworkResponse,
                                               public EntityLocalControlStatusData {
public:
    ResponseEntityLocalControlStatus(uint32_t inresponseto, int32_t worldid, int32_t entityid,
                                     bool enabled);
    ResponseEntityLocalControlStatus(uint32_t inresponseto, EntityLocalControlStatusData data);
    ResponseEntityLocalControlStatus(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.EntityId, self.Enabled);
    }
};

//! One cached value; the value constructor copies the list
class ResponseCacheUpdated final : public NetworkResponse {
public:
    ResponseCacheUpdated(uint32_t inresponseto, const NamedVariableList& variable);
    ResponseCacheUpdated(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    NamedVariableList Variable;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Variable);
    }
};

class ResponseCacheRemoved final : public NetworkResponse {
public:
    ResponseCacheRemoved(uint32_t inresponseto, const std::string& name);
    ResponseCacheRemoved(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

    std::string Name;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Name);
    }
};

class ResponseWorldFrozen final : public NetworkResponse, public WorldFrozenData {
public:
    ResponseWorldFrozen(uint32_t inresponseto, int32_t worldid, bool frozen, int32_t ticknumber);
    ResponseWorldFrozen(uint32_t inresponseto, WorldFrozenData data);
    ResponseWorldFrozen(uint32_t inresponseto, sf::Packet& packet);

    void _SerializeCustom(sf::Packet& packet) const override;

private:
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.Frozen, self.TickNumber);
    }
};
} // namespace Korvanesh
