#pragma once
// The role of a master-server program: the shared default handling and the application's hooks
#include "Networking/NetworkInterface.h"

namespace Korvanesh {

//! The network role of a master server. It keeps no connections and does no per-tick work; an
//! application's master role takes its own messages by overriding the custom hooks.
class NetworkMasterServerInterface : public NetworkInterface {
public:
    NetworkMasterServerInterface();
    ~NetworkMasterServerInterface() override;

    //! A master server has no client connections: calling this ends the program
    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override;
    //! The default handling, then the custom hook; an error names the type of a request that
    //! neither took
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override;
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override;
    void TickIt() override;
    void CloseDown() override;
};

} // namespace Korvanesh
