#pragma once

#include "core/threads/BoundedMultiProducerQueue.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>

namespace taiv
{

/** The host's state blocks asked for inside its audio callback (a host that
    calls setState from its own process call), on their way to the road.
    The audio thread copies the bytes into a slot sized beforehand; a slot
    travels between the free and the waiting queue, so only the thread that
    took it from one touches its bytes. A block that finds no slot that fits
    is copied on the heap there, rather than lost, and the road reports it.
    When every place is taken the oldest waiting block gives way to the new
    one (each block sets the whole state) and the road reports that too. */
class AudioCallbackStates
{
public:
    static constexpr int numSlots = 2;
    static constexpr int numWaiting = 8;
    static constexpr size_t smallestSlotBytes = 64 * 1024;

    AudioCallbackStates();
    ~AudioCallbackStates();

    /** Off the audio thread: every free slot holds at least this many bytes
        (twice a block just read or written, say); a slot on its way is sized
        when it comes back next time. */
    void reserve (size_t bytes);

    /** The audio thread; never locks or waits, and takes nothing from the
        heap while a slot fits. */
    void hand (const void* data, size_t size) noexcept;

    /** Blocks handed over and not yet run by runWaiting. */
    bool anyOnTheirWay() const noexcept { return onTheirWay.load() > 0; }

    /** On the road: restores each waiting block in the order handed over,
        then says what went otherwise than planned. */
    void runWaiting (const std::function<void (const void*, size_t)>& restore);

private:
    struct Waiting
    {
        int slot = -1;
        juce::MemoryBlock* onHeap = nullptr;
        size_t size = 0;
    };

    void giveBack (Waiting& w);

    /** By the thread that holds the slot, off the audio thread: at least the
        size asked for last. */
    void resize (int slot);

    std::array<juce::HeapBlock<char>, numSlots> slots;
    std::array<size_t, numSlots> slotBytes {};
    std::atomic<size_t> wantedSlotBytes { 0 };

    BoundedMultiProducerQueue<int> freeSlots { numSlots };
    BoundedMultiProducerQueue<Waiting> waiting { numWaiting };
    std::atomic<int> onTheirWay { 0 }, copiedOnTheHeap { 0 }, gaveWay { 0 };

    JUCE_DECLARE_NON_COPYABLE (AudioCallbackStates)
};

} // namespace taiv
