#pragma once

#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is armed, through a global
// operator new replacement linked into the engine test program.
namespace allocation
{

std::size_t countOnThisThread() noexcept;

class ScopedCount
{
public:
    ScopedCount() noexcept;
    ~ScopedCount();
    std::size_t allocations() const noexcept;

    ScopedCount (const ScopedCount&) = delete;
    ScopedCount& operator= (const ScopedCount&) = delete;

private:
    std::size_t start;
};

} // namespace allocation
