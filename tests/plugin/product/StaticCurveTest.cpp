/*
 * Renders sines through the whole engine and compares the result with a model computed beside it.
 * For the wet path the model is a lone compressor node whose gain goes through
 * WetPathAfterCompressor; for the dry path it is one gain product and a tanh, checked sample by
 * sample. CurveEngine sets the roots before the model is built, because the model copies the node
 * gains once and does not follow later changes. The last test counts heap calls while blocks are
 * processed.
 */
#include "dsp_network/dynamics/DynamicsNodes.h"
#include "tests/plugin/product/ProductEngine.h"
#include "tests/support/CountingAllocator.h"

using namespace taiv;
using taiv::test::ProductEngine;

namespace
{
constexpr double curveSampleRate = 48000.0;
constexpr int blockSize = 512;

// Turns decibels into a linear factor: -2 dB gives about 0.794. At -100 dB and below the result is
// exactly 0, so a muted node can be compared with 0.0 without a tolerance.
double gainOf (double db) { return db > -100.0 ? std::pow (10.0, db * 0.05) : 0.0; }

/** The engine at the settings the curve is measured at: no input gain, no
    drive, the lowest side-chain filter, all wet, no output gain. */
struct CurveEngine : public ProductEngine
{
    CurveEngine()
    {
        prepare (curveSampleRate, blockSize);
        setRoot ("INPUT", 0.0f);
        setRoot ("RELEASE", 100.0f);
        setRoot ("DRIVE", 0.0f);
        setRoot ("SCHPF", 20.0f);
        setRoot ("MIX", 1.0f);
        setRoot ("OUTPUT", 0.0f);
    }

    double nodeGain (const juce::String& id) const { return gainOf (getNodeValue (id, "Gain")); }
};

/** What the wet path makes of a compressed sample: make-up, soft clip, wet
    level, output level and safety clip, as the network's own nodes are set. */
struct WetPathAfterCompressor
{
    explicit WetPathAfterCompressor (const CurveEngine& e)
        : makeup (e.nodeGain ("makeup")), clipIn (e.nodeGain ("clip_in")), clipOut (e.nodeGain ("clip_out")),
          wet (e.nodeGain ("wet_gain")), output (e.nodeGain ("output_gain"))
    {
    }

    double operator() (double y) const
    {
        // With every factor at 1, an input of 0.5 leaves the first tanh as 0.462 and the second as
        // 0.432.
        y = std::tanh (y * makeup * clipIn) * clipOut * wet * output;
        return std::tanh (y);
    }

    double makeup, clipIn, clipOut, wet, output;
};
} // namespace

TEST (ProductStaticCurve, SteadySinesFollowTheCompressorNodesCurve)
{
    CurveEngine engine;
    const WetPathAfterCompressor after (engine);

    // The model feeds the raw sine to its compressor and has no dry term, so it holds only with 0
    // dB at the input and a silent dry path.
    ASSERT_NEAR (engine.getNodeValue ("input_gain", "Gain"), 0.0, 1.0e-9);
    ASSERT_DOUBLE_EQ (after.wet, 1.0);
    ASSERT_DOUBLE_EQ (engine.nodeGain ("dry_gain"), 0.0);

    for (double level = -40.0; level <= 0.0; level += 5.0)
    {
        SCOPED_TRACE ("input peak " + juce::String (level) + " dBFS");

        auto output = taiv::test::makeSine (curveSampleRate, 1.5, 1000.0, level);
        // render overwrites its buffer, so the input is kept as a copy.
        const auto input = output;
        engine.render (output, blockSize);

        // The compressor node alone, set as in the network, over the same sine.
        scriptnode::dynamics::comp reference;
        reference.prepare ({ curveSampleRate, 1, 2, nullptr });
        // These values have to match the network's compressor; the release repeats the RELEASE
        // root set in CurveEngine.
        reference.obj.setThreshold (-18.0);
        reference.obj.setAttack (10.0);
        reference.obj.setRelease (100.0);
        reference.setRatio (50.0);
        reference.reset();

        juce::AudioBuffer<float> expected (2, input.getNumSamples());

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            float frame[2] = { input.getSample (0, i), input.getSample (1, i) };
            reference.processFrame (frame, 2);
            // The gain is read after processFrame, so it includes this frame. Channel 0 stands for
            // both channels.
            const auto y = after ((double) input.getSample (0, i) * reference.obj.getGain());
            expected.setSample (0, i, (float) y);
            expected.setSample (1, i, (float) y);
        }

        // Only the second half counts, samples 36000 to 72000, which leaves out the attack and
        // what the engine still carries from the level before.
        const int from = output.getNumSamples() / 2, to = output.getNumSamples();

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (taiv::test::rmsDb (output, channel, from, to), taiv::test::rmsDb (expected, channel, from, to), 0.5);
    }
}

TEST (ProductStaticCurve, WithoutMixTheOutputIsTheInputPathsGain)
{
    CurveEngine engine;

    // Without smoothing each gain is its target at once: a ramp ends a few
    // float steps off its target, which is not the path's gain.
    for (auto id : { "input_gain", "dry_gain", "wet_gain", "output_gain" })
        engine.getNode (id)->getParameterFromName ("Smoothing")->setValueSync (0.0);

    engine.setRoot ("MIX", 0.0f);
    engine.setRoot ("INPUT", 3.0f);
    engine.setRoot ("OUTPUT", -2.0f);

    // Let the gain ramps settle, then compare sample by sample.
    auto settle = taiv::test::makeSine (curveSampleRate, 0.2, 1000.0, -6.0);
    engine.render (settle, blockSize);

    ASSERT_DOUBLE_EQ (engine.nodeGain ("wet_gain"), 0.0);
    ASSERT_DOUBLE_EQ (engine.nodeGain ("dry_gain"), 1.0);

    // In float, as the samples are: +3 dB and -2 dB multiply to about 1.122, so a full-scale peak
    // comes out near tanh (1.122) = 0.808.
    const auto in = (float) engine.nodeGain ("input_gain");
    const auto out = (float) engine.nodeGain ("output_gain");
    EXPECT_NEAR (in, gainOf (3.0), 1.0e-6);
    EXPECT_NEAR (out, gainOf (-2.0), 1.0e-6);

    for (double level : { -40.0, -12.0, 0.0 })
    {
        auto output = taiv::test::makeSine (curveSampleRate, 0.1, 1000.0, level);
        const auto input = output;
        engine.render (output, blockSize);

        float largestError = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                largestError = juce::jmax (largestError, std::abs (output.getSample (channel, i)
                                                                   - std::tanh (input.getSample (channel, i) * in * out)));

        // Between 0.5 and 1 neighbouring floats lie about 6e-8 apart, so one step of rounding
        // passes and two do not.
        EXPECT_LT (largestError, 1.0e-7f) << "input peak " << level << " dBFS";
    }
}

TEST (ProductStaticCurve, RenderingWithTheNetworkNeverAllocates)
{
    ProductEngine engine;
    engine.prepare (curveSampleRate, blockSize);

    auto warmUp = taiv::test::makeSine (curveSampleRate, 0.2, 220.0, -3.0);
    engine.render (warmUp, blockSize);

    // One size as prepared, one smaller and one larger than the 512 given to prepare.
    for (int block : { 512, 64, 1000 })
    {
        auto buffer = taiv::test::makeSine (curveSampleRate, 0.5, 220.0, -3.0);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        // Starts after the sine and the MIDI buffer have taken their memory, which would otherwise
        // be counted.
        taiv::test::ScopedAllocationCounter counter;

        for (int start = 0; start + block <= buffer.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, block);
            engine.processor->processBlock (view, midi);
        }

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "blocks of " << block;
    }
}
