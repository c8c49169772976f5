// A library that the tests of kept libraries load and unload. It allocates as libraries do that
// set themselves up once per process: a table it keeps through a variable of its own, as a GL
// driver keeps what it learns of the processor, and a record it loses.
#include <cstdlib>

namespace {

void* Table = nullptr;
void* volatile Record = nullptr;

} // namespace

extern "C" void KeepTable() {
    Table = std::realloc(Table, 128);
}

extern "C" void LoseRecord() {
    Record = std::malloc(64);
    Record = nullptr;
}
