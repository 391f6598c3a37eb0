/*
 * Checks how a time-variant modulator folds its block of values into a destination buffer in gain,
 * pitch, pan and global mode. The tests write the block by hand, pass it with setOutputBuffer and
 * then call applyTimeModulation, so calculateBlock plays no part and the lambdas just return 0.
 * One table uses a settled intensity and a second one an intensity that is still ramping. The
 * other tests cover the limits of the range and the absence of allocations.
 */
#include "TestModulationSources.h"

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Has to stay below 3.4e-5, or the case with nearly equal ends could no longer tell the mean
// 1.0000347 from a plain 1.
constexpr float timeTolerance = 1.0e-5f;

/** Folds a given block into a destination through a modulator of the mode. */
std::vector<float> fold (Modulation::Mode mode, bool bipolar, float intensity, std::vector<float> block,
                         std::vector<float> destination)
{
    MainController mc;
    BlockTimeVariant m (&mc, "m", mode, [] (int) { return 0.0f; });
    m.setIsBipolar (bipolar);
    // Without a prepareToModulate call the intensity counts in full from the first sample, so the
    // expected values contain no ramp.
    m.setIntensity (intensity);

    const auto n = (int) block.size();
    m.setOutputBuffer (block.data(), n);
    m.applyTimeModulation (destination.data(), 0, n);
    return destination;
}
} // namespace

TEST (TimeModulation, FoldsTheBlockIntoTheDestinationByMode)
{
    struct Case
    {
        const char* name;
        Modulation::Mode mode;
        bool bipolar;
        float intensity;
        std::vector<float> block, destination, expected;
    };

    const auto octaveUp = std::exp2 (1.0f);

    // Gain multiplies by 1 - intensity + intensity * value, so 0.25 and 0 give 0.75. Pitch
    // multiplies by 2 to the power of intensity * value, a bipolar value first being mapped to 2 *
    // value - 1. Only the first and last value of a pitch block count: 1 and 0 give the factors 2
    // and 1, the step is (1 - 2) / 4, and the ramp stops one step short of the end, at 1.25. Ends
    // of 0 and 0.0001 give 1 and 1.0000693, which are replaced by their mean.
    const std::vector<Case> cases = {
        { "gain: a block of 0 at intensity 0.25 leaves 0.75", Modulation::GainMode, false, 0.25f, { 0, 0 }, { 1, 2 }, { 0.75f, 1.5f } },
        { "gain: full intensity multiplies", Modulation::GainMode, false, 1.0f, { 0.5f, 0.25f }, { 1, 2 }, { 0.5f, 0.5f } },
        { "gain ignores the bipolar flag", Modulation::GainMode, true, 1.0f, { 0.5f, 0.5f }, { 1, 1 }, { 0.5f, 0.5f } },
        { "pitch: bipolar 1 at full intensity is an octave up", Modulation::PitchMode, true, 1.0f, { 1, 1, 1 }, { 1, 1, 1 }, { octaveUp, octaveUp, octaveUp } },
        { "pitch: bipolar 0 is an octave down", Modulation::PitchMode, true, 1.0f, { 0, 0, 0 }, { 1, 1, 1 }, { 0.5f, 0.5f, 0.5f } },
        { "pitch: unipolar at half intensity", Modulation::PitchMode, false, 0.5f, { 1, 1 }, { 2, 1 }, { 2.0f * std::sqrt (2.0f), std::sqrt (2.0f) } },
        { "pitch: a falling block becomes a ramp from the first factor", Modulation::PitchMode, false, 1.0f, { 1, 0.9f, 0.3f, 0 }, { 1, 1, 1, 1 }, { 2.0f, 1.75f, 1.5f, 1.25f } },
        { "pitch: nearly equal ends become one value", Modulation::PitchMode, false, 1.0f, { 0.0f, 0.9f, 0.0001f }, { 1, 1, 1 }, { 1.0000347f, 1.0000347f, 1.0000347f } },
        { "pitch: ends 0.0005 apart are still a ramp", Modulation::PitchMode, false, 1.0f, { 0.0f, 0.5f, std::log2 (1.0005f) }, { 1, 1, 1 }, { 1.0f, 1.0f + 0.0005f / 3.0f, 1.0f + 0.001f / 3.0f } },
        { "pitch: a single sample is converted on its own", Modulation::PitchMode, false, 1.0f, { 2.0f }, { 1 }, { 4.0f } },
        { "pan: bipolar adds around the centre", Modulation::PanMode, true, 0.5f, { 1, 0, 0.5f }, { 0.3f, 0.3f, 0.3f }, { 0.8f, -0.2f, 0.3f } },
        { "pan: unipolar adds and never multiplies", Modulation::PanMode, false, 0.5f, { 0.5f, 1 }, { 0, 2 }, { 0.25f, 2.5f } },
        { "global: bipolar values replace the destination", Modulation::GlobalMode, true, 0.5f, { 0.2f, 0.7f }, { 3, 3 }, { 0.2f, 0.7f } },
        { "global: unipolar values act as gain", Modulation::GlobalMode, false, 0.5f, { 0, 1 }, { 2, 2 }, { 1.0f, 2.0f } },
    };

    // Pan adds intensity * value with the same bipolar mapping: 0.3 + 0.5 * (2 * 0 - 1) is -0.2.
    // Global mode copies bipolar values whatever the intensity is.
    for (const auto& c : cases)
    {
        const auto result = fold (c.mode, c.bipolar, c.intensity, c.block, c.destination);

        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_NEAR (result[k], c.expected[k], timeTolerance) << c.name << ", sample " << k;
    }
}

TEST (TimeModulation, TouchesOnlyTheRange)
{
    MainController mc;
    BlockTimeVariant m (&mc, "m", Modulation::GainMode, [] (int) { return 0.0f; });
    std::vector<float> block (8, 0.5f), destination (8, 1.0f);

    m.setOutputBuffer (block.data(), 8);
    // Start 2 and count 3 cover samples 2 to 4. The intensity is left alone here, and the factor
    // 0.5 relies on its initial value being 1.
    m.applyTimeModulation (destination.data(), 2, 3);

    EXPECT_EQ (destination, (std::vector<float> { 1, 1, 0.5f, 0.5f, 0.5f, 1, 1, 1 }));
}

TEST (TimeModulation, ARampingIntensityIsSteppedPerSampleAndLandsOnItsTarget)
{
    // The block value is constant within a case, so differences between the samples can only come
    // from the intensity.
    struct Case
    {
        const char* name;
        Modulation::Mode mode;
        bool bipolar;
        float blockValue, destinationValue;
        std::vector<float> expected; ///< intensity ramps 0.25, 0.5, 0.75, 1 over the four samples
    };

    const std::vector<Case> cases = {
        { "gain", Modulation::GainMode, false, 0.0f, 1.0f, { 0.75f, 0.5f, 0.25f, 0.0f } },
        { "pan bipolar", Modulation::PanMode, true, 1.0f, 0.0f, { 0.25f, 0.5f, 0.75f, 1.0f } },
        { "pan unipolar", Modulation::PanMode, false, 0.5f, 1.0f, { 1.125f, 1.25f, 1.375f, 1.5f } },
        { "global bipolar replaces", Modulation::GlobalMode, true, 0.4f, 9.0f, { 0.4f, 0.4f, 0.4f, 0.4f } },
        { "global unipolar ramps as gain", Modulation::GlobalMode, false, 0.0f, 1.0f, { 0.75f, 0.5f, 0.25f, 0.0f } },
        // Factors 2^0.25 .. 2^1: only the ends count, the rest is a straight line.
        { "pitch", Modulation::PitchMode, false, 1.0f, 1.0f,
          { std::exp2 (0.25f), std::exp2 (0.25f) + (2.0f - std::exp2 (0.25f)) / 4.0f,
            std::exp2 (0.25f) + 2.0f * (2.0f - std::exp2 (0.25f)) / 4.0f, std::exp2 (0.25f) + 3.0f * (2.0f - std::exp2 (0.25f)) / 4.0f } },
    };

    for (const auto& c : cases)
    {
        MainController mc;
        BlockTimeVariant m (&mc, "m", c.mode, [] (int) { return 0.0f; });
        m.setIsBipolar (c.bipolar);
        // The ramp has to begin at 0, so 0 is set before prepareToModulate and the target 1 after
        // it.
        m.setIntensity (0.0f);
        m.prepareToModulate (80.0); // a ramp of 4 samples
        m.setIntensity (1.0f);
        m.followIntensity(); // as the block below does first
        ASSERT_EQ (m.getIntensityRamp().remainingSteps, 4) << c.name;

        std::vector<float> block (4, c.blockValue), destination (4, c.destinationValue);
        m.setOutputBuffer (block.data(), 4);
        m.applyTimeModulation (destination.data(), 0, 4);

        // The intensity is stepped before it is used: sample 0 already sees 0.25 and sample 3 the
        // full 1. Pitch gives 1.189, 1.392, 1.595, 1.797, while a conversion per sample would give
        // 1.414 at sample 1.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (destination[k], c.expected[k], timeTolerance) << c.name << ", sample " << k;

        EXPECT_EQ (m.getIntensityRamp().remainingSteps, 0) << c.name;
        EXPECT_EQ (m.getIntensityRamp().current, 1.0f) << c.name;
    }
}

TEST (TimeModulation, FoldingDoesNotAllocate)
{
    MainController mc;
    BlockTimeVariant m (&mc, "m", Modulation::PitchMode, [] (int) { return 0.0f; });
    m.setIntensity (0.0f);
    m.prepareToModulate (44100.0);
    m.setIntensity (1.0f);

    std::vector<float> block (512, 0.5f), destination (512, 1.0f);

    ScopedAllocationCounter counter;
    m.setOutputBuffer (block.data(), 512);
    m.applyTimeModulation (destination.data(), 0, 512);
    // A new target between two folds makes the second one cover a changed intensity as well.
    m.setIntensity (0.5f);
    m.applyTimeModulation (destination.data(), 0, 512);
    EXPECT_EQ (counter.getNumAllocations(), 0u);
}
