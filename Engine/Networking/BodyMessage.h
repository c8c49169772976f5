#pragma once
// The base of the message classes that carry a body. A message keeps its fields in a plain
// struct and lists them once, in wire order, in its Body(); this base makes the packet
// constructor and _SerializeCustom from that list, so that the two directions cannot disagree.
#include "Networking/MessageBody.h"
#include "Networking/MessageSender.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace Korvanesh {

//! Derived names its message type as TYPE (its name is the type's name; the message list must
//! give the type this class, which the build checks), takes the constructors
//! with "using BodyMessage::BodyMessage;", and has a public static
//! "template <class Self, class Visitor> void Body(Self& self, Visitor&& visit)" that calls the
//! visitor with every field of Fields in wire order. Base is NetworkRequest or NetworkResponse;
//! the number is a request's message number or a response's InResponseTo.
template <class Derived, class Base, class Fields>
class BodyMessage : public Base, public Fields {
public:
    using MessageFields = Fields;

    BodyMessage(uint32_t number, Fields fields)
        : Base(_ListedType(), number), Fields(std::move(fields)) {}

    //! Builds the fields in place from their values in order, so that values that are costly to
    //! copy (named-value lists, nested packets) are copied once
    template <class... Values>
    BodyMessage(uint32_t number, std::in_place_t, Values&&... values)
        : Base(_ListedType(), number), Fields{std::forward<Values>(values)...} {}

    //! Reads the body of a received message
    //! \exception InvalidArgument "Invalid packet format for: '<type name>'" when the body runs
    //! past the end of the packet
    BodyMessage(uint32_t number, sf::Packet& packet) : Base(_ListedType(), number) {
        Derived::Body(static_cast<Fields&>(*this), MessageBody::BodyReader(packet, &TypeName));
    }

    //! Reads the body of a received message over this one's fields, keeping their storage where
    //! they allow it
    //! \exception InvalidArgument as the reading constructor; the fields are then unspecified
    void ReadBodyOver(sf::Packet& packet) {
        Derived::Body(static_cast<Fields&>(*this), MessageBody::BodyReader(packet, &TypeName));
    }

    void _SerializeCustom(sf::Packet& packet) const override {
        Derived::Body(static_cast<const Fields&>(*this), MessageBody::BodyWriter(packet));
    }

private:
    //! The message's type, which the list must give this class: a class listed with no type, or
    //! with another, and a type listed with another class (RequestNone, say), fail the build here
    static constexpr auto _ListedType() {
        static_assert(std::is_same_v<typename MessageListEntry<Derived::TYPE>::Class, Derived>,
                      "a message class must be the one that KORVANESH_NETWORK_REQUESTS or "
                      "KORVANESH_NETWORK_RESPONSES lists with its type");
        return Derived::TYPE;
    }

    static std::string TypeName() { return Base::GetTypeStr(Derived::TYPE); }
};

} // namespace Korvanesh
