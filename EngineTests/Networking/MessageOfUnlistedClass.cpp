// Does not build, on purpose: the echo request is listed with RequestNone, so a class of its own
// for it is not the class that the message list gives its type. The test "Networking: a message
// class that the list does not give its type fails the build" builds this unit and expects the
// message lists' check to stop the build.
#include "Networking/RequestMessages.h"

#include <string>

namespace Korvanesh {

struct RequestEchoFields {
    std::string Text;
};

class RequestEcho final : public BodyMessage<RequestEcho, NetworkRequest, RequestEchoFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::Echo;

    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Text);
    }
};

RequestEcho MakeEcho() {
    return RequestEcho(0, RequestEchoFields{"hello"});
}

} // namespace Korvanesh
