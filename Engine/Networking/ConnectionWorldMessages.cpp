// The world's messages as a connection sends them: each record of the world goes in the response
// message that carries it
#include "Networking/Connection.h"
#include "Networking/ResponseMessages.h"

#include <utility>

namespace Korvanesh {
namespace {

template <class Data>
struct MessageOf;
template <>
struct MessageOf<StartWorldReceiveData> {
    using Type = ResponseStartWorldReceive;
};
template <>
struct MessageOf<EntityCreationData> {
    using Type = ResponseEntityCreation;
};
template <>
struct MessageOf<EntityDestructionData> {
    using Type = ResponseEntityDestruction;
};
template <>
struct MessageOf<EntityLocalControlStatusData> {
    using Type = ResponseEntityLocalControlStatus;
};
template <>
struct MessageOf<WorldFrozenData> {
    using Type = ResponseWorldFrozen;
};

} // namespace

void Connection::SendWorldMessage(WorldMessage message) {
    std::shared_ptr<NetworkResponse> response = std::visit(
        [](auto&& data) -> std::shared_ptr<NetworkResponse> {
            using Message = typename MessageOf<std::decay_t<decltype(data)>>::Type;
            return std::make_shared<Message>(0, std::move(data));
        },
        std::move(message));
    SendPacketToConnection(response, RECEIVE_GUARANTEE::Critical);
}

std::shared_ptr<DeliveryRecord> Connection::SendEntityUpdate(EntityUpdateData update) {
    return SendPacketToConnectionWithTrackingWithoutGuarantee(
        ResponseEntityUpdate(0, std::move(update)));
}

} // namespace Korvanesh
