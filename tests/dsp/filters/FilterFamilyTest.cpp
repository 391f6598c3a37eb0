/*
 * Puts the filter sub types through the same checks by way of templates that take the sub type as
 * parameter. One template drives every mode with noise at an extreme frequency and looks for
 * runaway or non-finite values; the other changes settings between blocks and frames while
 * counting heap calls. A table then pins the ids and mode names. A new sub type needs a line in
 * each test, as nothing registers it here by itself.
 */
#include "dsp/filters/LadderSubType.h"
#include "dsp/filters/LinkwitzRiley.h"
#include "dsp/filters/MoogFilterSubType.h"
#include "dsp/filters/PhaseAllpassSubType.h"
#include "dsp/filters/RingmodFilterSubType.h"
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StateVariableEqSubType.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"
#include "tests/dsp/filters/FilterTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** Every mode of a type with 20 kHz asked at a 32 kHz rate (the shell keeps the
    frequency a little below half the rate), at the ends of the Q range. */
template <class SubType> void expectFiniteAtTheTop()
{
    const auto id = SubType::getStaticId().toString();

    // At least two modes are run, so a type with a single mode name is also driven with mode 1,
    // which it does not list.
    for (int mode = 0; mode < juce::jmax (2, SubType::getModes().size()); ++mode)
        for (double q : { 0.3, 1.0, 9.999 })
        {
            MultiChannelFilter<SubType> f;
            prepareFilter (f, 32000.0, 2, mode, 20000.0, q, 7.0);
            const auto blocks = runBlocks (f, taiv::test::noiseVector (32000, 1));
            // The frames go on from the state that the blocks left, so both ways of processing are
            // tested on one running filter.
            const auto frames = runFrames (f, taiv::test::noiseVector (4096, 2));

            for (auto s : blocks)
                ASSERT_TRUE (std::isfinite (s) && std::abs (s) < 1.0e4f) << id << " mode " << mode << " Q " << q;

            for (auto s : frames)
                ASSERT_TRUE (std::isfinite (s) && std::abs (s) < 1.0e4f) << id << " mode " << mode << " Q " << q;

            for (auto c : f.getDisplayCoefficients())
                ASSERT_TRUE (std::isfinite (c)) << id << " mode " << mode;
        }
}

/** Setters, blocks, frames and resets through every mode without a heap call. */
template <class SubType> void expectNoAllocation()
{
    MultiChannelFilter<SubType> f;
    prepareFilter (f, 48000.0, 2, 0);
    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    float frame[2] = { 0.1f, -0.1f };
    // Read before the counter exists, because building the list of names may itself allocate.
    const auto numModes = SubType::getModes().size();

    ScopedAllocationCounter counter;

    for (int i = 0; i < 16; ++i)
    {
        f.setFrequency (200.0 + 300.0 * i);
        f.setQ (0.5 + i * 0.5);
        f.setGain (0.5 + i * 0.25);
        // The modulus is one more than the number of modes, so the number just past the last mode
        // comes up too. With three modes the sequence is 0, 1, 2, 3, 0.
        f.setType (i % (numModes + 1));
        // Cycles through 0, 0.01 and 0.02, so that settings are changed both with and without
        // smoothing.
        f.setSmoothing ((i % 3) * 0.01);
        FilterRenderData r (b);
        f.process (r);

        for (int k = 0; k < 70; ++k)
            f.processFrame (frame, 2);

        // Resets after steps 0, 5, 10 and 15, so later steps also cover processing from a freshly
        // cleared state.
        if (i % 5 == 0)
            f.reset();
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u) << SubType::getStaticId().toString();
}
} // namespace

TEST (FilterFamilyTest, EveryTypeStaysFiniteAtTheTopOfA32kRate)
{
    expectFiniteAtTheTop<SimpleOnePoleSubType>();
    expectFiniteAtTheTop<StateVariableFilterSubType>();
    expectFiniteAtTheTop<StateVariableEqSubType>();
    expectFiniteAtTheTop<StaticBiquadSubType>();
    expectFiniteAtTheTop<LadderSubType>();
    expectFiniteAtTheTop<RingmodFilterSubType>();
    expectFiniteAtTheTop<MoogFilterSubType>();
    expectFiniteAtTheTop<PhaseAllpassSubType>();
    expectFiniteAtTheTop<LinkwitzRiley>();
}

TEST (FilterFamilyTest, ProcessingNeverAllocates)
{
    expectNoAllocation<StateVariableEqSubType>();
    expectNoAllocation<LadderSubType>();
    expectNoAllocation<RingmodFilterSubType>();
    expectNoAllocation<MoogFilterSubType>();
    expectNoAllocation<PhaseAllpassSubType>();
    expectNoAllocation<LinkwitzRiley>();
}

TEST (FilterFamilyTest, StaticIdsAndModeNames)
{
    struct Case
    {
        juce::Identifier id;
        juce::StringArray modes;
        juce::Identifier expectedId;
        juce::StringArray expectedModes;
    };

    // The order of the names matters as well as their spelling: the arrays are compared position
    // by position, and the tests above select modes by index.
    const Case cases[] = {
        { StateVariableEqSubType::getStaticId(), StateVariableEqSubType::getModes(), "svf_eq",
          { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak" } },
        { LadderSubType::getStaticId(), LadderSubType::getModes(), "ladder", { "LP24" } },
        { RingmodFilterSubType::getStaticId(), RingmodFilterSubType::getModes(), "ring_mod", { "RingMod" } },
        { MoogFilterSubType::getStaticId(), MoogFilterSubType::getModes(), "moog", { "One Pole", "Two Poles", "Four Poles" } },
        { PhaseAllpassSubType::getStaticId(), PhaseAllpassSubType::getModes(), "allpass", { "All Pass" } },
        { LinkwitzRiley::getStaticId(), LinkwitzRiley::getModes(), "linkwitzriley", { "LP", "HP", "AP" } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.id, c.expectedId);
        EXPECT_EQ (c.modes, c.expectedModes) << c.id.toString();
    }
}
