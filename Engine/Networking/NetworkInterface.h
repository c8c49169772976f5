#pragma once
// The base of the program's network role and the handling that every role shares
#include "Networking/NetworkedType.h"

#include <memory>
#include <vector>

namespace Korvanesh {

class Connection;
class NetworkHandler;
class NetworkRequest;
class NetworkResponse;
class RequestIdentification;
class SentNetworkThing;

//! Owned by the application; the network handler that uses it only points to it
class NetworkInterface {
    friend NetworkHandler;

public:
    explicit NetworkInterface(NETWORKED_TYPE type);
    virtual ~NetworkInterface();

    NetworkInterface(const NetworkInterface&) = delete;
    NetworkInterface& operator=(const NetworkInterface&) = delete;

    virtual std::vector<std::shared_ptr<Connection>>& GetClientConnections() = 0;

    //! The base takes what the default handling takes and throws InvalidArgument for the rest
    virtual void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                                     Connection& connection) = 0;

    //! Asked before a response goes on; sentthing is the request it answered, or null
    virtual bool PreHandleResponse(const std::shared_ptr<NetworkResponse>& response,
                                   SentNetworkThing* sentthing, Connection& connection);

    //! A response that answers none of our requests
    virtual void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                          Connection& connection) = 0;

    virtual bool CanConnectionTerminate(Connection& connection);

    //! Once per handler update, after the connections
    virtual void TickIt() = 0;

    //! The program is closing
    virtual void CloseDown() = 0;

    virtual bool _CustomHandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                                            Connection& connection);
    virtual bool _CustomHandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                                 Connection& connection);

    //! Whether the peer's authentication request opens the connection to application messages.
    //! The base accepts exactly the engine client's login ("player", token 0, no data): it is a
    //! greeting that shows the peer runs this engine, not an identity.
    virtual bool CheckAuthenticationCredentials(const std::shared_ptr<NetworkRequest>& request,
                                                Connection& connection);

    NETWORKED_TYPE GetNetworkType() const { return NetworkType; }
    NetworkHandler* GetOwner() const { return Owner; }

    //! Ends the program when type is not this interface's role
    void VerifyType(NETWORKED_TYPE type) const;

protected:
    void SetOwner(NetworkHandler* owner) { Owner = owner; }

    //! Identification, echo and the messages no role needs to see; true when taken
    bool _HandleDefaultRequest(const std::shared_ptr<NetworkRequest>& request,
                               Connection& connection);
    //! Keep-alives, close messages and the messages no role needs to see; true when taken
    bool _HandleDefaultResponseOnly(const std::shared_ptr<NetworkResponse>& response,
                                    Connection& connection);

    const NETWORKED_TYPE NetworkType;
    NetworkHandler* Owner = nullptr;

private:
    //! Answers with the program's identification, cut to the asker's size budget
    static void _AnswerIdentification(const RequestIdentification& asked, Connection& connection);
    //! Hands a remote-console request to the process's console, when there is one
    void _PassToRemoteConsole(const std::shared_ptr<NetworkRequest>& request,
                              Connection& connection);
};

} // namespace Korvanesh
