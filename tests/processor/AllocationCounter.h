#pragma once

#include <atomic>

// Counts heap allocations made on the current thread while a ScopedAllocationCount lives.
struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    long count() const;
};
