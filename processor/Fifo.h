#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// Single-producer, single-consumer queue of analyzer frames. The audio thread pushes into
// preallocated slots (a full queue drops the frame); the editor pulls the oldest frame out.
template <typename T>
class Fifo
{
public:
    static constexpr int kCapacity = 32;

    // Message thread, before audio runs: every slot becomes n zero values.
    void prepare (int n)
    {
        for (auto& buffer : buffers)
        {
            buffer.clear();
            buffer.resize (static_cast<size_t> (n));
        }
        fifo.reset();
    }

    // Audio thread: copies without reallocating, since the slots already have the frame's size.
    bool push (const T& frame) { return push (frame.data(), frame.size(), frame.data(), 0); }

    // Audio thread: a frame given as two runs (a ring buffer read oldest first), copied straight into the
    // slot so the frame is never assembled anywhere else.
    template <typename Value>
    bool push (const Value* first, size_t firstSize, const Value* second, size_t secondSize)
    {
        auto write = fifo.write (1);
        if (write.blockSize1 < 1)
            return false;
        auto& slot = buffers[static_cast<size_t> (write.startIndex1)];
        firstSize = std::min (firstSize, slot.size());
        secondSize = std::min (secondSize, slot.size() - firstSize);
        std::copy_n (first, firstSize, slot.begin());
        std::copy_n (second, secondSize, slot.begin() + static_cast<std::ptrdiff_t> (firstSize));
        return true;
    }

    // Message thread: the oldest frame, or false with the argument untouched.
    bool pull (T& frame)
    {
        auto read = fifo.read (1);
        if (read.blockSize1 < 1)
            return false;
        frame = buffers[static_cast<size_t> (read.startIndex1)];
        return true;
    }

    int getNumAvailableForReading() const { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { kCapacity };
    std::array<T, kCapacity> buffers;
};
