#pragma once
// The script engine's type ids of the values that data blocks hold
#include <cstdint>

namespace Korvanesh {

//! The script engine's type id of a data block's value kind (a DATABLOCK_TYPE_ value). The
//! primitive ids are fixed by the script engine; the string type is registered at run time, so
//! its id needs the script executor. Value blocks copied for scripts take their ids from here.
//! \exception InvalidState for a string while no script executor exists
//! \exception InvalidArgument "cannot convert non-named, generic type block to script safe block"
//! for a kind that scripts have no type for
int ScriptTypeIdOfDataBlock(int16_t type);

} // namespace Korvanesh
