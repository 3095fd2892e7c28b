#pragma once

namespace quindo::core {

// Hands the memory the allocator holds free back to the system, where the C
// library offers a way (glibc); does nothing elsewhere. Worth a call after
// work that freed a lot at once: the allocator keeps freed room in the
// middle of its heaps, and in each thread's own, until asked.
void returnFreeHeap();

} // namespace quindo::core
