/*
 * Tests a five-mode state variable filter through its audio, its display curve and its inner
 * state. The first tests measure gain and settling from impulse and step responses. The later ones
 * run the same input through two filters, or through frames and blocks, and demand equal results.
 * Those comparisons hold only if both sides get the same settings in the same order and start from
 * the same state, which s1, s2 and prevInput carry from one call to the next.
 */
#include "dsp/filters/StateVariableFilterSubType.h"
#include "tests/dsp/filters/FilterTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace taiv;
using namespace taiv::test;

using Svf = MultiChannelFilter<StateVariableFilterSubType>;

namespace
{
// Plain int values, so that the case lists can mix them with numbers that name no mode, such as 5
// and -1.
constexpr int lp = StateVariableFilterSubType::LP, hp = StateVariableFilterSubType::HP,
              bp = StateVariableFilterSubType::BP, notch = StateVariableFilterSubType::Notch,
              allpass = StateVariableFilterSubType::Allpass;
}

// The gain at the cut-off is 1 / k, so 0.901 gives 1.11, or 0.906 dB. At Q 0.3, k is 0.9703, which
// gives 0.26 dB.
TEST (StateVariableFilterTest, GainAtTheCutOffIsOneOverTheDamping)
{
    struct Case
    {
        int mode;
        double q, expectedDb, tolerance;
    };

    // k = 1 - 0.099 Q: 0.901 at Q 1 (+0.91 dB), 0.0101 at Q 9.999 (+39.9 dB).
    const Case cases[] = {
        { lp, 1.0, 0.906, 0.02 }, { hp, 1.0, 0.906, 0.02 }, { bp, 1.0, 0.906, 0.02 },
        { lp, 9.999, 39.9, 0.1 }, { hp, 9.999, 39.9, 0.1 }, { bp, 9.999, 39.9, 0.1 },
        { lp, 0.3, 0.26, 0.02 },
    };

    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            Svf f;
            prepareFilter (f, sampleRate, 1, c.mode, 1000.0, c.q);
            // At Q 9.999 the ringing falls by a factor of e in about 2 / (0.0101 * 2 pi * 1000)
            // seconds, or 32 ms. The 1 << 17 samples last over 2.7 s at both rates, so no audible
            // part of the tail is cut from the measurement.
            const auto h = runBlocks (f, impulse (1 << 17));
            EXPECT_NEAR (toDecibels (magnitudeAt (h, 1000.0, sampleRate)), c.expectedDb, c.tolerance)
                << "mode " << c.mode << ", Q " << c.q << ", " << sampleRate << " Hz";
        }
}

TEST (StateVariableFilterTest, ConstantInputSettles)
{
    struct Case
    {
        int mode;
        float expected;
    };

    // A constant is a signal at 0 Hz. The notch is the input minus k times the band-pass, and the
    // band-pass dies away to 0, so the full 1 remains.
    const Case cases[] = { { lp, 1.0f }, { hp, 0.0f }, { bp, 0.0f }, { notch, 1.0f }, { allpass, 1.0f } };

    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            Svf f;
            prepareFilter (f, sampleRate, 1, c.mode, 1000.0, 1.0);
            const auto y = runBlocks (f, step (8192));
            EXPECT_NEAR (y.back(), c.expected, 1.0e-4f) << "mode " << c.mode << ", " << sampleRate;
        }
}

TEST (StateVariableFilterTest, AllPassIsFlatWithUnitImpulseEnergy)
{
    for (double frequency : { 20.0, 200.0, 1000.0, 5000.0, 20000.0 })
        for (double q : { 0.3, 1.0, 9.999 })
        {
            Svf f;
            prepareFilter (f, 44100.0, 1, allpass, frequency, q);
            const auto h = runBlocks (f, impulse (1 << 17));

            // By Parseval's theorem the squares of an impulse response sum to the mean squared
            // gain over all frequencies, so a flat gain of 1 means an energy of 1. This covers the
            // spectrum between the probes below.
            EXPECT_NEAR (energy (h), 1.0, 1.0e-3) << frequency << " Hz, Q " << q;

            for (double probe : { 50.0, 1000.0, 10000.0 })
                EXPECT_NEAR (magnitudeAt (h, probe, 44100.0), 1.0, 2.0e-3) << frequency << " Hz, Q " << q << " at " << probe;
        }
}

TEST (StateVariableFilterTest, ModeSwitchesKeepTheState)
{
    // Modes 0 to 3 share one state update; only the output differs.
    Svf switching, reference;
    // Both filters get the same settings and input; only one changes its mode, so the reference
    // shows what the state would be without any switch.
    prepareFilter (switching, 44100.0, 1, lp);
    prepareFilter (reference, 44100.0, 1, lp);

    juce::Random rng (3);
    std::vector<float> x (2048);

    for (auto& s : x)
        s = rng.nextFloat() - 0.5f;

    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == 640)
            switching.setType (notch);

        if (i == 1280)
            switching.setType (lp);

        // processFrame works in place, so each filter needs its own copy of the sample and x keeps
        // the input for the check below.
        auto a = x[i], b = x[i];
        switching.processFrame (&a, 1);
        reference.processFrame (&b, 1);

        if (i >= 640 && i < 1280)
        {
            const auto& s = switching.getSubType();
            // s1 is read after the frame has run, so it already includes this sample. It holds the
            // band-pass value that the notch takes away from the input.
            EXPECT_FLOAT_EQ (a, x[i] - s.k * s.s1[0]) << i;
        }
    }

    // Exact equality after 2048 samples: a switch that cleared or nudged the state even once would
    // leave a difference.
    EXPECT_EQ (switching.getSubType().s1[0], reference.getSubType().s1[0]);
    EXPECT_EQ (switching.getSubType().s2[0], reference.getSubType().s2[0]);

    // To the all-pass and back: no clearing either.
    switching.setType (allpass);
    runFrames (switching, step (64));
    const auto s1 = switching.getSubType().s1[0];
    switching.setType (lp);
    // A zero input tells the two outcomes apart: a cleared state would stay at 0, while a kept one
    // still rings and leaves s1 non-zero.
    float one = 0.0f;
    switching.processFrame (&one, 1);
    EXPECT_NE (s1, 0.0f);
    EXPECT_NE (switching.getSubType().s1[0], 0.0f);
}

TEST (StateVariableFilterTest, DisplayKindsOfTheModes)
{
    struct Case
    {
        int mode;
        FilterDisplayKind kind;
    };

    // The notch shares the band-pass curve, and a number outside the five modes draws the
    // Butterworth low-pass.
    const Case cases[] = {
        { lp, FilterDisplayKind::LowPass }, { hp, FilterDisplayKind::HighPass },
        { bp, FilterDisplayKind::BandPass }, { notch, FilterDisplayKind::BandPass },
        { allpass, FilterDisplayKind::AllPass }, { 5, FilterDisplayKind::ButterworthLowPass },
        { -1, FilterDisplayKind::ButterworthLowPass },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateVariableFilterSubType::getDisplayKind (c.mode), c.kind) << c.mode;

    // Nothing prepares this filter, so the expected values also fix its defaults: Q 1, gain 1 and
    // a sample rate of 44100.
    Svf f;
    f.setType (notch);
    f.setFrequency (2000.0);
    EXPECT_EQ (f.getDisplayCoefficients(),
               computeFilterCoefficients (FilterDisplayKind::BandPass, 2000.0, 1.0, 1.0f, 44100.0));
}

TEST (StateVariableFilterTest, ARangeTouchesOnlyItsSamples)
{
    for (int mode : { lp, hp, bp, notch, allpass })
    {
        Svf f;
        prepareFilter (f, 44100.0, 2, mode);

        juce::AudioBuffer<float> b (2, 64);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 64);

        FilterRenderData r (b);
        // The range covers samples 10 to 29. The buffer holds 1 throughout, so a write outside the
        // range shows up as another value.
        r.startSample = 10;
        r.numSamples = 20;
        f.process (r);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
            {
                const bool inside = i >= 10 && i < 30;

                if (! inside)
                {
                    EXPECT_EQ (b.getSample (c, i), 1.0f) << "mode " << mode << " " << c << ", " << i;
                }
            }

        // Guards against a filter that leaves the whole buffer alone, which would pass the checks
        // above.
        EXPECT_NE (b.getSample (0, 10), 1.0f) << mode;
    }
}

TEST (StateVariableFilterTest, AnUnknownModePassesTheSignal)
{
    // One number above the range of modes and one below it: neither may silence or colour the
    // signal.
    EXPECT_TRUE (unknownModePasses<StateVariableFilterSubType> (5));
    EXPECT_TRUE (unknownModePasses<StateVariableFilterSubType> (-2));

    // Never set (the shell's -1): the type's own mode, low-pass.
    EXPECT_FALSE (unknownModePasses<StateVariableFilterSubType> (-1));
}

TEST (StateVariableFilterTest, FramesAndSixtyFourSampleBlocksAgree)
{
    Svf frames, blocks;
    prepareFilter (frames, 48000.0, 1, hp, 300.0, 2.0);
    prepareFilter (blocks, 48000.0, 1, hp, 300.0, 2.0);
    // The frequency moves after the preparation, so both filters meet the change while running and
    // must take it up at the same samples.
    frames.setFrequency (3000.0);
    blocks.setFrequency (3000.0);

    juce::Random rng (11);
    std::vector<float> x (4096);

    for (auto& s : x)
        s = rng.nextFloat() - 0.5f;

    // Comparing the vectors with == allows no tolerance: each of the 4096 samples must be equal.
    EXPECT_EQ (runFrames (frames, x), runBlocks (blocks, x, 64));
}

TEST (StateVariableFilterTest, BlocksGiveEveryChannelTheFrameResultsBitForBit)
{
    // Channel pairs run in the lanes of one register, four samples at a time
    // and the rest one by one; frames run every channel on its own.
    for (int mode : { lp, hp, bp, notch, allpass })
        for (int numChannels : { 1, 2, 3, 4 })
            for (int length : { 1, 3, 4, 5, 16, 17, 31, 64 })
            {
                // The sub-type is used without its multi-channel shell, so the test itself must
                // set the mode, the coefficients and the channel count before any audio.
                StateVariableFilterSubType blocks, frames;

                for (auto* f : { &blocks, &frames })
                {
                    f->setType (mode);
                    f->updateCoefficients (48000.0, 2345.0, 3.0, 1.0);
                    f->reset (numChannels);
                }

                juce::Random rng (mode * 100 + numChannels * 10 + length);
                // Starts the blocks away from the beginning of the buffer. The three samples
                // before it must stay as they are, which the comparison of whole buffers below
                // also checks.
                constexpr int offset = 3;
                std::vector<std::vector<float>> x ((size_t) numChannels, std::vector<float> ((size_t) (offset + 2 * length)));

                for (auto& channel : x)
                    for (auto& s : channel)
                        s = 2.0f * rng.nextFloat() - 1.0f;

                auto y = x;
                // The pointers stay valid because y is not resized after this.
                std::vector<float*> pointers;

                for (auto& channel : y)
                    pointers.push_back (channel.data());

                // Two blocks, so that the second starts from the state the first left.
                blocks.processSamples (pointers.data(), numChannels, offset, length);
                blocks.processSamples (pointers.data(), numChannels, offset + length, length);

                for (int i = offset; i < offset + 2 * length; ++i)
                {
                    // Four places, the largest channel count in the list above; a longer list
                    // needs a larger array.
                    float frame[4];

                    for (int c = 0; c < numChannels; ++c)
                        frame[c] = x[(size_t) c][(size_t) i];

                    frames.processFrame (frame, numChannels);

                    for (int c = 0; c < numChannels; ++c)
                        x[(size_t) c][(size_t) i] = frame[c];
                }

                const auto where = "mode " + std::to_string (mode) + ", " + std::to_string (numChannels) + " channels, "
                                   + std::to_string (length) + " samples";

                for (int c = 0; c < numChannels; ++c)
                {
                    // Compares the bytes, which is stricter than ==: 0.0 and -0.0 would count as
                    // different.
                    EXPECT_EQ (0, std::memcmp (x[(size_t) c].data(), y[(size_t) c].data(), x[(size_t) c].size() * sizeof (float)))
                        << where << ", channel " << c;
                    // Equal audio could still hide a state that differs in a way that shows only
                    // in the next block, so the state is compared too.
                    EXPECT_EQ (blocks.prevInput[c], frames.prevInput[c]) << where;
                    EXPECT_EQ (blocks.s1[c], frames.s1[c]) << where;
                    EXPECT_EQ (blocks.s2[c], frames.s2[c]) << where;
                }
            }
}
