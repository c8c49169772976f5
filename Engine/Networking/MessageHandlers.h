#pragma once
// Handlers for VisitRequest and VisitResponse made of lambdas, one per message class taken

namespace Korvanesh {

//! Calls the lambda whose parameter fits the visited class best, for example
//! VisitResponse(response, MessageHandlers{[](const ResponseConnect&) {...},
//!                                         [](const NetworkResponse&) {...}})
template <class... Handlers>
struct MessageHandlers : Handlers... {
    using Handlers::operator()...;
};

template <class... Handlers>
MessageHandlers(Handlers...) -> MessageHandlers<Handlers...>;

} // namespace Korvanesh
