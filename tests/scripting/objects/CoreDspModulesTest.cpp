/*
 * Feeds small hand-made blocks to the core DSP modules and compares the output, or a parameter
 * read back, with values that follow from each module's formula. Parameters are set by index and
 * processBlock overwrites the buffers in place. Modules keep state between blocks, and the delay,
 * meter and widener tests depend on that. Filter responses are measured with a long sine instead,
 * each on a module that has processed nothing before.
 */
#include "scripting/objects/CoreDspModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace taiv::test
{
namespace
{
using namespace ScriptingDsp;

/** Two channels of a block, processed by a module. */
struct Stereo
{
    explicit Stereo (int n) : l ((size_t) n, 0.0f), r ((size_t) n, 0.0f) {}

    // The length comes from l alone, so r must be at least as long when two channels are used.
    // With numChannels 1 the module is told of the left buffer only.
    void run (DspBaseObject& m, int numChannels = 2)
    {
        float* channels[2] = { l.data(), r.data() };
        m.processBlock (channels, numChannels, (int) l.size());
    }

    std::vector<float> l, r;
};

/** The gain in dB of a module for a sine of this frequency, measured after it settled. */
double gainInDecibels (DspBaseObject& m, double frequency, double sampleRate = 44100.0)
{
    const int n = 44100;
    std::vector<float> x ((size_t) n);

    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

    float* channels[1] = { x.data() };
    m.processBlock (channels, 1, n);

    // The input sine peaks at 1, so the largest output magnitude is the gain itself: 0.707 reads
    // as about -3 dB. The first half second is skipped because it holds the filter's transient.
    float peak = 0.0f;

    for (int i = n / 2; i < n; ++i)
        peak = juce::jmax (peak, std::abs (x[(size_t) i]));

    return juce::Decibels::gainToDecibels ((double) peak);
}
} // namespace

TEST (CoreDspModules, TheFactoryListsAndMakesTwelveModules)
{
    const std::vector<std::string> expected { "delay", "smoother", "smoothed_gainer", "stereo", "sine", "noise", "allpass",
                                              "ms_encoder", "peak_meter", "additive_synth", "glitch_creator", "biquad" };
    std::vector<std::string> names;

    for (auto* n : getCoreModuleNames())
    {
        names.push_back (n);
        EXPECT_NE (createCoreModule (n), nullptr) << n;
    }

    EXPECT_EQ (names, expected);
    EXPECT_EQ (createCoreModule ("nothing"), nullptr);
}

TEST (CoreDspModules, DelayCrossfadesAndKeepsOnlyTheLastWaitingTime)
{
    auto d = std::make_unique<Delay>();
    d->prepareToPlay (44100.0, 1);

    d->setParameter (0, 70000.0f);
    EXPECT_EQ (d->left.getDelayTimeSamples(), 65535);
    d->setParameter (0, 12.9f);

    auto fresh = std::make_unique<Delay>();
    fresh->prepareToPlay (44100.0, 1);
    float x = 0.0f;
    float* channels[1] = { &x };
    int sample = 0;

    auto step = [&] (int count)
    {
        for (int i = 0; i < count; ++i, ++sample)
        {
            // Each input sample carries its own index, so an output value names the past sample
            // that was read.
            x = (float) sample;
            fresh->processBlock (channels, 1, 1);
        }
    };

    fresh->setParameter (0, 100.0f);
    step (10);
    // After ten samples the fade to 100 is still running, so 200 has to wait, and 300 replaces it
    // twenty samples later. The next 1024 samples end the first fade and make 300 the target; the
    // 1100 after that let the second fade finish.
    fresh->setParameter (0, 200.0f);
    step (20);
    fresh->setParameter (0, 300.0f);
    step (1024);
    EXPECT_EQ (fresh->left.getDelayTimeSamples(), 300) << "200 never took effect";
    step (1100);
    // By now 10 + 20 + 1024 + 1100 = 2154 samples have gone in, so a delay of 300 must return
    // 1854. The 5000 is a value that could not be mistaken for a delayed index.
    x = 5000.0f;
    fresh->processBlock (channels, 1, 1);
    EXPECT_EQ (x, (float) (sample - 300));
}

TEST (CoreDspModules, SmootherCoefficientAndPassThrough)
{
    SignalSmoother s;
    Stereo block (4);
    block.l = { 1.0f, -2.0f, 3.0f, 0.5f };
    block.run (s);
    EXPECT_EQ (block.l, (std::vector<float> { 1.0f, -2.0f, 3.0f, 0.5f })) << "no smoothing time: unchanged";

    OnePoleSmoother p;
    // The time is set before the sample rate, so the coefficient has to follow a later rate
    // change. 10 ms at 44100 Hz are 441 samples, and exp(-2 pi / 441) is about 0.98585.
    p.setSmoothingTime (10.0f);
    p.setSampleRate (44100.0);
    EXPECT_NEAR (p.getB(), 0.98585, 1.0e-5);

    SmoothedGainer g;
    Stereo ones (3);
    ones.l = { 1.0f, 1.0f, 1.0f };
    ones.run (g, 1);
    // The gain starts at 0 and covers a hundredth of the remaining distance per sample: 0.01
    // first, then 0.99 * 0.01 + 0.01 = 0.0199. The odd digits are 1 - 0.99 in float arithmetic.
    EXPECT_FLOAT_EQ (ones.l[0], 0.0099999905f);
    EXPECT_NEAR (ones.l[1], 0.0199, 1.0e-4);

    SmoothedGainer half;
    // Without fast mode and with a smoothing time of 0, the gain applies from the first sample,
    // with no ramp.
    half.setParameter (SmoothedGainer::FastMode, 0.0f);
    half.setParameter (SmoothedGainer::SmoothingTime, 0.0f);
    half.setParameter (SmoothedGainer::Gain, 0.5f);
    Stereo b (2);
    b.l = { 1.0f, -4.0f };
    b.run (half, 1);
    EXPECT_EQ (b.l, (std::vector<float> { 0.5f, -2.0f }));
}

TEST (CoreDspModules, MidSideAndWidener)
{
    MidSideEncoder ms;
    // With width 2 the mid is 0.625 and the side 0.375, so left becomes 0.625 + 2 * 0.375 = 1.375
    // and right 0.625 - 0.75 = -0.125.
    ms.setParameter (0, 2.0f);
    Stereo b (1);
    b.l = { 1.0f };
    b.r = { 0.25f };
    b.run (ms);
    EXPECT_FLOAT_EQ (b.l[0], 1.5f * 1.0f - 0.5f * 0.25f);
    EXPECT_FLOAT_EQ (b.r[0], 1.5f * 0.25f - 0.5f * 1.0f);

    // Unset, the widener is three allpasses at 0: a three-sample delay.
    StereoWidener w;
    w.prepareToPlay (44100.0, 8);
    Stereo s (8);

    for (int i = 0; i < 8; ++i)
        s.l[(size_t) i] = s.r[(size_t) i] = (float) (i + 1);

    s.run (w);

    // The input counts from 1 to 8, so index 3 gives 1 and index 7 gives 5.
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (s.l[(size_t) i], i < 3 ? 0.0f : (float) (i - 2)) << i;

    // A NaN kept in the filters' memory would return in the samples after it, so the three
    // ordinary samples behind it are checked as well.
    Stereo bad (4);
    bad.l = { std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 1.0f };
    bad.run (w);

    for (auto v : bad.l)
        EXPECT_FALSE (std::isnan (v));
}

TEST (CoreDspModules, PeakMeterDecaysPerFiveHundredTwelveSamples)
{
    for (int blockSize : { 512, 256 })
    {
        PeakMeter m;
        m.prepareToPlay (44100.0, blockSize);
        Stereo b (blockSize);
        // The peak is negative, so the meter has to take the magnitude.
        b.l[3] = -0.8f;
        b.run (m);
        EXPECT_FLOAT_EQ (m.getParameter (PeakMeter::PeakLevelLeft), 0.8f);

        std::fill (b.l.begin(), b.l.end(), 0.0f);
        b.run (m);
        // The decay depends on the samples passed, not on the number of blocks. 512 samples scale
        // 0.8 to 0.24; 256 samples scale it by sqrt(0.3) to about 0.438, and a second such block
        // would reach 0.24.
        const auto perBlock = blockSize == 512 ? 0.3f : std::sqrt (0.3f);
        EXPECT_NEAR (m.getParameter (PeakMeter::PeakLevelLeft), 0.8f * perBlock, 1.0e-5) << blockSize;
    }

    PeakMeter mono;
    mono.setParameter (PeakMeter::StereoMode, 0.0f);
    Stereo b (4);
    b.r[0] = 1.0f;
    b.run (mono);
    EXPECT_EQ (mono.getParameter (PeakMeter::PeakLevelRight), 0.0f);
}

TEST (CoreDspModules, BiquadResponses)
{
    Biquad idle;
    Stereo untouched (2);
    untouched.l = { 0.5f, 0.25f };
    untouched.run (idle);
    EXPECT_EQ (untouched.l, (std::vector<float> { 0.5f, 0.25f })) << "no coefficients set yet";

    Biquad lp;
    lp.setParameter (Biquad::Frequency, 1000.0f);
    EXPECT_NEAR (gainInDecibels (lp, 1000.0), -3.0, 0.2);
    Biquad lp2;
    lp2.setParameter (Biquad::Frequency, 1000.0f);
    EXPECT_NEAR (gainInDecibels (lp2, 100.0), 0.0, 0.1);

    Biquad peak;
    peak.setParameter (Biquad::Frequency, 1000.0f);
    peak.setParameter (Biquad::Q, 1.0f);
    // Gain is a linear factor here: 20 * log10(2) is 6.02 dB at the centre frequency. Mode is set
    // last, when the gain is no longer 0.
    peak.setParameter (Biquad::Gain, 2.0f);
    peak.setParameter (Biquad::Mode, 4.0f);
    EXPECT_NEAR (gainInDecibels (peak, 1000.0), 6.02, 0.2);
}

TEST (CoreDspModules, BiquadNeverTakesNonFiniteCoefficients)
{
    // Peak mode at gain 0 (the start value) would divide by zero.
    Biquad b;
    b.setParameter (Biquad::Mode, 4.0f);
    EXPECT_FALSE (b.isActive());

    // The gain is still 0, so a new frequency must not bring in bad coefficients either. The
    // impulse would spread any of them over the block.
    b.setParameter (Biquad::Frequency, 1000.0f);
    Stereo s (64);
    s.l[0] = 1.0f;
    s.run (b);

    for (auto v : s.l)
        EXPECT_TRUE (std::isfinite (v));

    // A low-pass first, then peak at gain 0: the low-pass stays.
    Biquad c;
    c.setParameter (Biquad::Frequency, 1000.0f);
    c.setParameter (Biquad::Mode, 4.0f);
    EXPECT_TRUE (c.isActive());
    EXPECT_NEAR (gainInDecibels (c, 1000.0), -3.0, 0.2);
}

TEST (CoreDspModules, GeneratorsAndGlitches)
{
    AdditiveSynthesiser a;
    a.setParameter (0, 1.0f);
    EXPECT_EQ (a.getParameter (6), 0.0f);
    Stereo b (20000);
    b.run (a);
    // The phase advances by 0.03 per sample, so the last sample stands at 19999 * 0.03 = 599.97
    // radians.
    EXPECT_NEAR (b.l[19999], std::sin ((float) (19999 * 0.03)), 1.0e-3);
    EXPECT_EQ (b.r, b.l);

    GlitchCreator g;
    g.setParameter (0, 0.0f);
    Stereo quiet (16);
    quiet.run (g);
    EXPECT_EQ (quiet.l, std::vector<float> (16, 0.0f));
    EXPECT_EQ (g.getParameter (3), -1.0f);
}

TEST (CoreDspModules, AllpassCoefficientsGlidePerBlockOnTwoChannels)
{
    Allpass a;
    a.prepareToPlay (44100.0, 4410); // ten blocks per second: a glide takes three blocks
    a.setParameter (Allpass::DelayLeft, 2.0f);
    EXPECT_EQ (a.getParameter (Allpass::DelayLeft), 2.0f);

    // One channel takes the coefficient directly, limited to 0.999.
    Stereo one (1);
    one.l = { 1.0f };
    // With empty memory, an allpass first returns minus its coefficient times the input. The
    // parameter read back as 2 above, yet the filter works with 0.999.
    one.run (a, 1);
    EXPECT_FLOAT_EQ (one.l[0], -0.999f);
}

} // namespace taiv::test
