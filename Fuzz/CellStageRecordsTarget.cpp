// The component records of entity messages from a peer, on a cell-stage world, which reads the
// game's creation records before the engine's (see "EntityRecords.h" for the input's form)
#include "generated/cell_stage_world.h"

#include "EntityRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return Korvanesh::Fuzz::ReadEntityRecords<zovira::CellStageWorld>(data, size);
}
