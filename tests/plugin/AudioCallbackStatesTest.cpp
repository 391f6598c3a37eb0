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
    states.runWaiting ([&] (const void* data, size_t size) { restored.emplace_back (data, size); });
    return restored;
}
} // namespace

// What the audio thread hands over reaches the road whole, in its order: in
// a slot without a heap call while one fits, on the heap when none does, and
// when every place is taken the oldest gives way to the newest.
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
        { "as many as there are slots", std::vector<size_t> ((size_t) AudioCallbackStates::numSlots, slot), 0, (size_t) AudioCallbackStates::numSlots },
        { "one larger than a slot", { slot + 1 }, 2, 1 },
        { "more than there are places", std::vector<size_t> (places + 3, 10), 4, places } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioCallbackStates states;
        std::vector<juce::MemoryBlock> handed;

        for (size_t i = 0; i < c.sizes.size(); ++i)
        {
            handed.push_back (blockOf (c.sizes[i], (char) ('a' + i)));

            test::ScopedAllocationCounter counter;
            states.hand (handed.back().getData(), handed.back().getSize());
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
        states.hand (large.getData(), large.getSize());
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    const auto restored = restoredFrom (states);
    ASSERT_EQ (restored.size(), 1u);
    EXPECT_EQ (restored[0], large);
}
