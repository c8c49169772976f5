/*
 * Gives a master server its message handling. A request or response passes first through the
 * shared default handling, then through the application's custom hook, and the first of the two to
 * return true ends the search. When both decline, an error is logged and the message is dropped;
 * this code sends the peer no answer.
 */
#include "Networking/NetworkMasterServerInterface.h"

#include "Common/Define.h"
#include "Common/Logger.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"

#include <string>

namespace Korvanesh {

NetworkMasterServerInterface::NetworkMasterServerInterface()
    : NetworkInterface(NETWORKED_TYPE::Master) {}

NetworkMasterServerInterface::~NetworkMasterServerInterface() = default;

std::vector<std::shared_ptr<Connection>>& NetworkMasterServerInterface::GetClientConnections() {
    // This call must not return, since there is no list here to give a reference to.
    AssertionFailed("GetClientConnections called on a master server", __FILE__, __LINE__);
}

void NetworkMasterServerInterface::HandleRequestPacket(
    const std::shared_ptr<NetworkRequest>& request, Connection& connection) {
    KORVANESH_ASSERT(request, "request is null");

    if (_HandleDefaultRequest(request, connection))
        return;
    if (_CustomHandleRequestPacket(request, connection))
        return;
    // The log line gives the wire number, not the name: a JoinGame request shows as 10.
    Logger::Log().Error("NetworkMasterServerInterface: failed to handle request of type: " +
                        std::to_string(static_cast<int>(request->GetType())));
}

void NetworkMasterServerInterface::HandleResponseOnlyPacket(
    const std::shared_ptr<NetworkResponse>& response, Connection& connection) {
    KORVANESH_ASSERT(response, "message is null");

    if (_HandleDefaultResponseOnly(response, connection))
        return;
    if (_CustomHandleResponseOnlyPacket(response, connection))
        return;
    Logger::Log().Error("NetworkMasterServerInterface: failed to handle response of type: " +
                        std::to_string(static_cast<int>(response->GetType())));
}

void NetworkMasterServerInterface::TickIt() {}

void NetworkMasterServerInterface::CloseDown() {}

} // namespace Korvanesh
