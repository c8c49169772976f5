// The component records of entity messages from a peer, on a standard world (see
// "EntityRecords.h" for the input's form)
#include "Generated/StandardWorld.h"

#include "EntityRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return Korvanesh::Fuzz::ReadEntityRecords<Korvanesh::StandardWorld>(data, size);
}
