#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace taiv
{

/** The values a modulation hands to its plotter: a single-producer,
    single-consumer ring of 8192 floats. The audio thread pushes (never waits,
    never allocates, drops what does not fit and keeps one slot free); the
    message thread pops. Both indexes are atomics: each side publishes its index
    with release and reads the other's with acquire. Shared by count between
    the plotter and the modulation that feeds it, so neither outlives it. */
class PlotterQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PlotterQueue>;

    static constexpr int capacity = 8192;

    /** Audio thread. Returns the number of values written. */
    int push (const float* values, int numValues) noexcept
    {
        const int w = writeIndex.load (std::memory_order_relaxed);
        const int r = readIndex.load (std::memory_order_acquire);
        const int freeSpace = (r - w - 1 + capacity) % capacity;
        const int n = juce::jmin (juce::jmax (0, numValues), freeSpace);

        const int first = juce::jmin (n, capacity - w);

        for (int i = 0; i < first; ++i)
            data[w + i] = values[i];

        for (int i = first; i < n; ++i)
            data[i - first] = values[i];

        writeIndex.store ((w + n) % capacity, std::memory_order_release);
        return n;
    }

    /** Message thread. Takes up to maxValues in order; returns how many. */
    int pop (float* dest, int maxValues) noexcept
    {
        const int r = readIndex.load (std::memory_order_relaxed);
        const int w = writeIndex.load (std::memory_order_acquire);
        const int available = (w - r + capacity) % capacity;
        const int n = juce::jmin (available, juce::jmax (0, maxValues));

        for (int i = 0; i < n; ++i)
            dest[i] = data[(r + i) % capacity];

        readIndex.store ((r + n) % capacity, std::memory_order_release);
        return n;
    }

    int getNumAvailable() const noexcept
    {
        return (writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire) + capacity)
               % capacity;
    }

    /** 0 unipolar, 1 frequency factor, 2 bipolar: how the plotter maps the values. */
    void setDisplayMode (int m) noexcept { displayMode.store (m, std::memory_order_relaxed); }
    int getDisplayMode() const noexcept { return displayMode.load (std::memory_order_relaxed); }

private:
    float data[capacity] = {};
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> displayMode { 0 };
};

} // namespace taiv
