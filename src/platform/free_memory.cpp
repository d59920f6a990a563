#include "platform/free_memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorv::platform {

namespace {

constexpr int OWN_MAPPING_BYTES = 4 * 1024 * 1024;
constexpr int KEPT_AT_HEAP_END_BYTES = 4 * 1024 * 1024;

}  // namespace

void limit_kept_free_memory()
{
#if defined(__GLIBC__)
    // Setting either limit also ends their raising.
    ::mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_BYTES);
    ::mallopt(M_TRIM_THRESHOLD, KEPT_AT_HEAP_END_BYTES);
#endif
}

void release_free_memory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace zorv::platform
