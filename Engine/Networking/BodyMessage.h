#pragma once
// The base of the message classes that carry a body. A message keeps its fields in a plain
// struct and lists them once, in wire order, in its Body(); this base makes the packet
// constructor and _SerializeCustom from that list, so that the two directions cannot disagree.
#include "Networking/MessageBody.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace Korvanesh {

//! Derived names its message type as TYPE (its name is the type's name), takes the constructors
//! with "using BodyMessage::BodyMessage;", and has a public static
//! "template <class Self, class Visitor> void Body(Self& self, Visitor&& visit)" that calls the
//! visitor with every field of Fields in wire order. Base is NetworkRequest or NetworkResponse;
//! the number is a request's message number or a response's InResponseTo.
template <class Derived, class Base, class Fields>
class BodyMessage : public Base, public Fields {
public:
    using MessageFields = Fields;

    BodyMessage(uint32_t number, Fields fields)
        : Base(Derived::TYPE, number), Fields(std::move(fields)) {}

    //! Builds the fields in place from their values in order, so that values that are costly to
    //! copy (named-value lists, nested packets) are copied once
    template <class... Values>
    BodyMessage(uint32_t number, std::in_place_t, Values&&... values)
        : Base(Derived::TYPE, number), Fields{std::forward<Values>(values)...} {}

    //! Reads the body of a received message
    //! \exception InvalidArgument "Invalid packet format for: '<type name>'" when the body runs
    //! past the end of the packet
    BodyMessage(uint32_t number, sf::Packet& packet) : Base(Derived::TYPE, number) {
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
    static std::string TypeName() { return Base::GetTypeStr(Derived::TYPE); }
};

} // namespace Korvanesh
