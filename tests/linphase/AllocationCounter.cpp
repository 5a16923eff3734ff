/*
 * Replaces global new and delete operators with ones over malloc, aligned_alloc and free, and adds
 * one to a counter of the calling thread for each request. ScopedCount notes the counter when it
 * is built and reports the growth since, so nothing is reset and scopes can nest. Direct calls to
 * malloc and work on other threads do not show in it.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocationsOnThread = 0;

void* allocate (std::size_t size)
{
    ++allocationsOnThread;

    // malloc may return null for zero bytes, which would be taken for a failure here, so at least
    // one byte is asked for.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    ++allocationsOnThread;
    const auto a = static_cast<std::size_t> (alignment);

    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Goes to malloc directly, since allocate() throws on failure and this form must hand back
    // null instead.
    ++allocationsOnThread;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocationsOnThread;
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

namespace allocation
{

std::size_t countOnThisThread() noexcept
{
    return allocationsOnThread;
}

ScopedCount::ScopedCount() noexcept : start (allocationsOnThread) {}

ScopedCount::~ScopedCount() = default;

std::size_t ScopedCount::allocations() const noexcept
{
    return allocationsOnThread - start;
}

} // namespace allocation
