#include "tests/support/CountingAllocator.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace taiv::test
{
namespace
{

/** An object that counts how many of its kind have been freed. */
struct CountedObject : public juce::DynamicObject
{
    explicit CountedObject (int& freedCount) : freed (freedCount) {}
    ~CountedObject() override { ++freed; }

    int& freed;
};

/** A nest of `levels` levels, an array holding an object holding the level
    below, down to a number. */
juce::var makeNest (int levels, int& freed)
{
    juce::var v (1);

    for (int i = 0; i < levels; ++i)
    {
        auto* o = new CountedObject (freed);
        o->setProperty ("inner", v);
        v = juce::Array<juce::var> { juce::var (o) };
    }

    return v;
}

// A value nested 100,000 levels is freed whole by the release of its last
// holder, every level before that release returns; it ran out of the stack.
// In a child, so that a crash shows as a failure.
TEST (VarRelease, AValueNestedAHundredThousandLevelsIsFreedWholeByItsLastHolder)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            int freed = 0;
            auto v = makeNest (100000, freed);
            auto held = v;
            v = juce::var();
            const bool keptWhileHeld = freed == 0;
            held = juce::var();
            std::_Exit (keptWhileHeld && freed == 100000 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// A value of up to 64 nested arrays and objects is freed with no heap call
// but its own blocks' frees: the list deeper values are kept on is made only
// for them.
TEST (VarRelease, AShallowValueIsFreedWithoutAnAllocation)
{
    for (int levels : { 1, 16, 32 })
    {
        int freed = 0;
        auto v = makeNest (levels, freed);

        ScopedAllocationCounter counter;
        v = juce::var();
        EXPECT_EQ (counter.getNumAllocations(), 0u) << levels;
        EXPECT_GT (counter.getNumDeallocations(), 0u) << levels;
        EXPECT_EQ (freed, levels);
    }
}

} // namespace
} // namespace taiv::test
