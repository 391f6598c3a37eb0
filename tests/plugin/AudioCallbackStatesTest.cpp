#include "plugin/AudioCallbackStates.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace taiv;

namespace
{
juce::MemoryBlock blockOf (size_t size, char fill)
{
    juce::MemoryBlock b (size);
    b.fillWith ((juce::uint8) fill);
    return b;
}

std::vector<juce::MemoryBlock> restoredFrom (AudioCallbackStates& states)
{
    std::vector<juce::MemoryBlock> restored;

    for (auto b = states.takeNext(); b.isValid(); b = states.takeNext())
        states.restore (b, [&] (const void* data, size_t size) { restored.emplace_back (data, size); });

    states.report();
    return restored;
}
} // namespace

// What the audio thread hands over reaches the road whole: in a slot without
// a heap call while one fits, on the heap when none does; a newer block makes
// those still waiting give way at once, as each sets the whole state.
TEST (AudioCallbackStates, EveryBlockReachesTheRoadOrGivesWayToANewerOne)
{
    struct Case
    {
        const char* what;
        std::vector<size_t> sizes;
        size_t mostHeapCallsPerHand;
        size_t numRestored;
    };

    const auto slot = AudioCallbackStates::smallestSlotBytes;
    const auto places = (size_t) AudioCallbackStates::numWaiting;

    const std::vector<Case> cases {
        { "one that fits", { 100 }, 0, 1 },
        { "as many as there are slots", std::vector<size_t> ((size_t) AudioCallbackStates::numSlots, slot), 0, 1 },
        { "one larger than a slot", { slot + 1 }, 2, 1 },
        { "more than there are places", std::vector<size_t> (places + 3, 10), 0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioCallbackStates states;
        std::vector<juce::MemoryBlock> handed;

        for (size_t i = 0; i < c.sizes.size(); ++i)
        {
            handed.push_back (blockOf (c.sizes[i], (char) ('a' + i)));

            test::ScopedAllocationCounter counter;
            states.hand (handed.back().getData(), handed.back().getSize(), (juce::uint64) i + 1);
            EXPECT_LE (counter.getNumHeapCalls(), c.mostHeapCallsPerHand) << "block " << i;
        }

        EXPECT_TRUE (states.anyOnTheirWay());
        const auto restored = restoredFrom (states);
        EXPECT_FALSE (states.anyOnTheirWay());
        ASSERT_EQ (restored.size(), c.numRestored);

        // The newest ones, in their order.
        for (size_t i = 0; i < restored.size(); ++i)
            EXPECT_EQ (restored[i], handed[handed.size() - restored.size() + i]) << "restored " << i;
    }
}

// A slot grows off the audio thread to what is asked for, so a larger block
// later fits without a heap call there.
TEST (AudioCallbackStates, ASlotReservedOffTheAudioThreadHoldsALargerBlockWithoutTheHeap)
{
    AudioCallbackStates states;
    const auto large = blockOf (AudioCallbackStates::smallestSlotBytes * 3, 'x');
    states.reserve (large.getSize());

    {
        test::ScopedAllocationCounter counter;
        states.hand (large.getData(), large.getSize(), 1);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    const auto restored = restoredFrom (states);
    ASSERT_EQ (restored.size(), 1u);
    EXPECT_EQ (restored[0], large);
}

// While the road reads one block, the audio thread hands block after block:
// each new one takes the slot of the one that gave way to it, so the heap is
// never touched there; the road then restores what it read and the newest,
// in their order, and each carries its stamp.
TEST (AudioCallbackStates, WhileOneIsReadTheTwoSlotsHoldEveryNewerBlock)
{
    AudioCallbackStates states;
    const auto first = blockOf (1000, 'a');
    states.hand (first.getData(), first.getSize(), 1);

    ASSERT_EQ (states.nextStamp(), 1u);
    auto read = states.takeNext();
    ASSERT_TRUE (read.isValid());

    std::vector<juce::MemoryBlock> handed;

    for (int i = 0; i < 20; ++i)
        handed.push_back (blockOf (AudioCallbackStates::smallestSlotBytes, (char) ('b' + i)));

    for (size_t i = 0; i < handed.size(); ++i)
    {
        test::ScopedAllocationCounter counter;
        states.hand (handed[i].getData(), handed[i].getSize(), (juce::uint64) i + 2);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "block " << i;
    }

    std::vector<juce::MemoryBlock> restored;
    states.restore (read, [&] (const void* data, size_t size) { restored.emplace_back (data, size); });
    EXPECT_EQ (states.nextStamp(), (juce::uint64) handed.size() + 1);

    for (const auto& b : restoredFrom (states))
        restored.push_back (b);

    ASSERT_EQ (restored.size(), 2u);
    EXPECT_EQ (restored[0], first);
    EXPECT_EQ (restored[1], handed.back());
    EXPECT_FALSE (states.anyOnTheirWay());
}
