#pragma once

#include <cstddef>

namespace kx::test
{

/** Counts heap allocations and frees made by the calling thread while it is alive.
    Other threads are not counted, so a test can watch the audio thread alone. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getAllocations() const noexcept;
    std::size_t getDeallocations() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    bool wasCounting = false;
    std::size_t allocationsAtStart = 0;
    std::size_t deallocationsAtStart = 0;
};

} // namespace kx::test
