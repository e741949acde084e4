/*
 * Replaces the program's global operator new and delete so that the test binary can count heap
 * traffic per thread. Each form of new and delete goes through one of three helpers that count
 * only when the calling thread's flag is set. ScopedAllocationCounter sets that flag for its
 * lifetime, records the running totals at construction and reports differences from them. The
 * totals are never reset, and the previous flag is restored on destruction, so counters can nest.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so allocations made by other threads never touch this thread's counts.
thread_local bool countingOnThisThread = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;

void* allocate (std::size_t size)
{
    if (countingOnThisThread)
        ++allocationCount;

    // malloc of zero bytes may return null, so at least one byte is requested and a zero-size new
    // still gets a distinct non-null pointer.
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingOnThisThread)
        ++allocationCount;

    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 40 bytes at alignment 32 becomes 64.
    const auto rounded = (size + align - 1) / align * align;

    if (auto* memory = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return memory;

    throw std::bad_alloc();
}

void release (void* memory) noexcept
{
    // Deleting null is a no-op and does not count as a deallocation.
    if (memory == nullptr)
        return;

    if (countingOnThisThread)
        ++deallocationCount;

    // Memory from both malloc and aligned_alloc is released with free, so every delete form can
    // share this helper.
    std::free (memory);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms turn the bad_alloc thrown by allocate into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
// The sized and aligned deletes ignore their extra arguments, since free needs only the pointer.
void operator delete (void* memory) noexcept { release (memory); }
void operator delete[] (void* memory) noexcept { release (memory); }
void operator delete (void* memory, std::size_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { release (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { release (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { release (memory); }

namespace kx::test
{

// Snapshots the running totals and the previous flag before switching counting on for this thread.
ScopedAllocationCounter::ScopedAllocationCounter()
    : wasCounting (countingOnThisThread),
      allocationsAtStart (allocationCount),
      deallocationsAtStart (deallocationCount)
{
    countingOnThisThread = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    // Restores the earlier flag rather than clearing it, so an enclosing counter keeps counting
    // after a nested one ends.
    countingOnThisThread = wasCounting;
}

std::size_t ScopedAllocationCounter::getAllocations() const noexcept
{
    // Counts every allocation since construction on this thread, including any made while a nested
    // counter was active.
    return allocationCount - allocationsAtStart;
}

std::size_t ScopedAllocationCounter::getDeallocations() const noexcept
{
    return deallocationCount - deallocationsAtStart;
}

} // namespace kx::test
