#pragma once

// Handing freed memory back to the system. After large work (a cloud sync
// moves hundreds of MiB through a few buffers) glibc keeps what was freed
// for later use, so the program would stay at its peak resident size.

namespace zorv::platform {

// Call once at start, before other threads run. Blocks of 4 MiB and more get
// memory of their own, which goes back to the system as soon as they are
// freed, and free memory past 4 MiB at the end of a heap goes back too.
// (glibc raises both limits after the first large block it frees, up to
// 32 MiB and 64 MiB, and then keeps that much per thread for good.)
void limit_kept_free_memory();

// Returns the free memory the allocator holds to the system, from every
// thread's heap; nothing where the allocator has no such call. Takes a few
// milliseconds on a large heap: call it off the GUI thread.
void release_free_memory();

}  // namespace zorv::platform
