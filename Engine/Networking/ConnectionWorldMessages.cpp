// The world's messages as a connection sends them: each record of the world goes in the response
// message that carries it
#include "Networking/Connection.h"
#include "Networking/ResponseMessages.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace Korvanesh {
namespace {

//! The first of the messages whose fields are the record; none is an error
template <class Record, class... Messages>
struct CarrierOf;

template <class Record, class Message, class... Others>
struct CarrierOf<Record, Message, Others...> {
    using type =
        typename std::conditional_t<std::is_base_of_v<Record, Message>, std::type_identity<Message>,
                                    CarrierOf<Record, Others...>>::type;
};

//! The response message that carries a world message's record
template <class Record>
using WorldResponseOf =
    typename CarrierOf<Record, ResponseStartWorldReceive, ResponseEntityCreation,
                       ResponseEntityDestruction, ResponseEntityLocalControlStatus,
                       ResponseWorldFrozen>::type;

} // namespace

void Connection::SendWorldMessage(WorldMessage message) {
    std::shared_ptr<NetworkResponse> response = std::visit(
        [](auto&& data) -> std::shared_ptr<NetworkResponse> {
            using Message = WorldResponseOf<std::decay_t<decltype(data)>>;
            return std::make_shared<Message>(0, std::move(data));
        },
        std::move(message));
    SendPacketToConnection(response, RECEIVE_GUARANTEE::Critical);
}

std::shared_ptr<DeliveryRecord> Connection::SendEntityUpdate(EntityUpdateData update) {
    return SendPacketToConnectionWithTrackingWithoutGuarantee(
        ResponseEntityUpdate(0, std::move(update)));
}

void Connection::SendResponse(const std::shared_ptr<NetworkResponse>& response,
                              RECEIVE_GUARANTEE guarantee) {
    SendPacketToConnection(response, guarantee);
}

} // namespace Korvanesh
