#pragma once
// The base of the message classes that carry a body. A message keeps its fields in a plain
// struct and lists them once, in wire order, in its Body(); this base makes the packet
// constructor and _SerializeCustom from that list, so that the two directions cannot disagree.
#include "Networking/MessageBody.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <utility>

namespace Korvanesh {

//! Derived names its message type as TYPE and its class name as NAME, takes the constructors
//! with "using BodyMessage::BodyMessage;", and has a public static
//! "template <class Self, class Visitor> void Body(Self& self, Visitor&& visit)" that calls the
//! visitor with every field of Fields in wire order. Base is NetworkRequest or NetworkResponse;
//! the number is a request's message number or a response's InResponseTo.
template <class Derived, class Base, class Fields>
class BodyMessage : public Base, public Fields {
public:
    BodyMessage(uint32_t number, Fields fields)
        : Base(Derived::TYPE, number), Fields(std::move(fields)) {}

    //! Reads the body of a received message
    //! \exception InvalidArgument "Invalid packet format for: '<NAME>'" when the body runs past
    //! the end of the packet
    BodyMessage(uint32_t number, sf::Packet& packet) : Base(Derived::TYPE, number) {
        Derived::Body(static_cast<Fields&>(*this), MessageBody::BodyReader(packet, Derived::NAME));
    }

    void _SerializeCustom(sf::Packet& packet) const override {
        Derived::Body(static_cast<const Fields&>(*this), MessageBody::BodyWriter(packet));
    }
};

} // namespace Korvanesh
