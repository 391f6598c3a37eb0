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
    is held through its own flag by one thread at a time, which alone
    touches its bytes, and is free again the moment its flag is let go (a
    shared queue of free slots reads empty while another thread's push into
    it is still under way). Each block sets the whole state, so a new one
    makes those still waiting give way at once and takes a slot they leave:
    of the five slots one may be read by the road, one by a restore within
    a hold of the script lock (the road's read waits at its next step for
    that hold), one taken out of the queue for its stamp (the road's order
    asks it), where it gives way to nothing, one grown by a reserve, and
    one wait, so the audio thread never needs the heap while a slot is large
    enough. Only a block larger than every slot free to it is copied on the
    heap there rather than lost; the road reports both that and what gave
    way. Each block carries the stamp of its place in the order of
    everything asked of the road. */
class AudioCallbackStates
{
public:
    static constexpr int numSlots = 5;
    static constexpr int numWaiting = 8;
    /** What a slot holds from the start: the product's whole state (under
        1 kB) with room to spare. A state written and a block restored off
        the audio thread reserve twice their size; a larger block given
        inside an audio callback before that is copied on the heap and logged. */
    static constexpr size_t smallestSlotBytes = 4 * 1024;

    /** A block on its way: in a slot or on the heap. */
    struct Block
    {
        int slot = -1;
        juce::MemoryBlock* onHeap = nullptr;
        size_t size = 0;
        juce::uint64 stamp = 0;

        bool isValid() const noexcept { return slot >= 0 || onHeap != nullptr; }
    };

    AudioCallbackStates();
    ~AudioCallbackStates();

    /** Off the audio thread: every free slot holds at least this many bytes
        (twice a block just read or written, say); a slot on its way is sized
        when it comes back, or by the next reserve. One thread grows slots at
        a time, one slot at a time; another that asks meanwhile leaves its
        size to that one. */
    void reserve (size_t bytes);

    /** The audio thread; never locks or waits, and takes nothing from the
        heap while a slot fits. */
    void hand (const void* data, size_t size, juce::uint64 stamp) noexcept;

    /** The audio thread: a block that is no state went no further (it would
        set nothing, so it made none of those waiting give way). */
    void noteRefused() noexcept { refused.fetch_add (1); }

    /** Blocks handed over and not yet restored or dropped. */
    bool anyOnTheirWay() const noexcept { return onTheirWay.load() > 0; }

    /** The taker's side, one thread at a time (the owner keeps them under
        its script lock): the stamp of the oldest waiting block, 0 for none;
        then that block, which the taker restores or drops. */
    juce::uint64 nextStamp();
    Block takeNext();

    /** Any thread, without the taker's lock: the block's bytes go to
        restore, then its place comes back. */
    void restore (Block& b, const std::function<void (const void*, size_t)>& restoreBytes);
    void drop (Block& b);

    /** Logs what went otherwise than planned since the last report: heap
        copies, blocks that gave way and blocks that were no state. */
    void report();

private:
    void giveBack (Block& b);

    /** On the audio thread: a slot is free again at once; a heap copy
        waits for the taker to free it. */
    void retire (Block& b) noexcept;

    /** By the thread that holds the slot, off the audio thread: at least the
        size asked for last. */
    void resize (int slot);

    /** Whether the slot was free; it is the caller's then. Any thread. */
    bool hold (int slot) noexcept { return ! slotHeld[(size_t) slot].exchange (true, std::memory_order_acquire); }
    void letGo (int slot) noexcept { slotHeld[(size_t) slot].store (false, std::memory_order_release); }

    /** Grows every free slot smaller than asked; true when it did them all. */
    bool growFreeSlots();

    std::array<juce::HeapBlock<char>, numSlots> slots;
    std::array<std::atomic<size_t>, numSlots> slotBytes {};
    std::array<std::atomic<bool>, numSlots> slotHeld {};
    std::atomic<size_t> wantedSlotBytes { 0 };
    std::atomic<bool> growing { false };
    BoundedMultiProducerQueue<Block> waiting { numWaiting };
    BoundedMultiProducerQueue<juce::MemoryBlock*> retiredOnHeap { numWaiting };

    /** The oldest waiting block, taken out to read its stamp; the taker's alone. */
    Block next;

    std::atomic<int> onTheirWay { 0 }, copiedOnTheHeap { 0 }, gaveWay { 0 }, refused { 0 };

    JUCE_DECLARE_NON_COPYABLE (AudioCallbackStates)
};

} // namespace taiv
