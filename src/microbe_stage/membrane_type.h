#pragma once
// The kinds of cell membrane
#include <cstdint>

namespace zovira {

//! A membrane's kind; scripts see it as the enumeration of the same name, and replication sends
//! it as an unsigned 16-bit number
enum MEMBRANE_TYPE : int32_t {
    MEMBRANE = 0,
    WALL = 1,
    CHITIN = 2,
    DOUBLEMEMBRANE = 3,
};

} // namespace zovira
