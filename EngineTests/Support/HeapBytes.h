#pragma once
// The heap bytes a process holds, for tests that bound what hostile input makes it keep
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANESH_TEST_HEAP_OF_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANESH_TEST_HEAP_OF_ASAN
#endif
#endif

#ifdef KORVANESH_TEST_HEAP_OF_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace Korvanesh::Test {

//! Heap bytes in use, from the allocator's own count; under AddressSanitizer its count of the
//! blocks in use, without the freed ones that it holds back for a while
inline size_t HeapBytesInUse() {
#ifdef KORVANESH_TEST_HEAP_OF_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace Korvanesh::Test
