/*
 * Checks that a bypassed plugin still delays its audio by the latency it reports, and that the
 * delay line changes its delay by a crossfade. The bypass tests set a latency, prepare the
 * processor, then send unit impulses through the bypassed path and look for where they come out.
 * The last test drives a delay line directly with a ramp, so each output value tells which past
 * input it came from.
 */
#include "dsp/delay/DelayLine.h"
#include "plugin/PluginParameterAudioProcessor.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
    /** The host-facing base with a latency the test reports. */
    struct LatencyProcessor : public PluginParameterAudioProcessor
    {
        LatencyProcessor() : PluginParameterAudioProcessor ("Quandrel ZARN") {}

        // The bypass latency is brought up to date only here, so a test sets the latency first and
        // prepares afterwards.
        void prepareToPlay (double sampleRate, int) override { updateBypassLatency (sampleRate); }
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using PluginParameterAudioProcessor::processBlockBypassed;

        bool hasEditor() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    // Channel c gets its impulse at sample c, so swapped channels would show up one sample off.
    // Needs at least as many samples as channels.
    juce::AudioBuffer<float> impulses (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);
        b.clear();

        for (int c = 0; c < numChannels; ++c)
            b.setSample (c, c, 1.0f);

        return b;
    }
}

TEST (BypassLatency, BypassingDelaysEveryChannelByTheReportedLatency)
{
    struct Case { int latency, expectedDelay; };

    // The last case passes the longest delay: 40000 is still reported, but the audio comes out
    // 32767 samples late.
    for (const auto& c : { Case { 0, 0 }, Case { 100, 100 }, Case { 40000, 32767 } })
    {
        LatencyProcessor p;
        p.setLatencySamples (c.latency);
        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (p.getBypassLatencySamples(), c.latency);

        // Odd block sizes so the delay runs across block boundaries.
        const auto total = 33000 + 7;
        auto input = impulses (2, total);
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < total; start += 333)
        {
            const auto n = juce::jmin (333, total - start);
            // The view refers to the output's own samples from start on, so each block is delayed
            // in place.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, n);
            p.processBlockBypassed (view, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expectedIndex = ch + c.expectedDelay;
            EXPECT_EQ (output.getSample (ch, expectedIndex), 1.0f) << c.latency << " channel " << ch;
            // A dry signal left in at latency 0 would add up to 2 here.
            EXPECT_EQ (output.getMagnitude (ch, 0, total), 1.0f);
        }
    }
}

TEST (BypassLatency, ALatencyBackToZeroKeepsTheDelay)
{
    LatencyProcessor p;
    p.setLatencySamples (64);
    p.prepareToPlay (48000.0, 256);
    p.setLatencySamples (0);
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.getBypassLatencySamples(), 64);

    auto b = impulses (2, 256);
    juce::MidiBuffer midi;
    p.processBlockBypassed (b, midi);
    EXPECT_EQ (b.getSample (0, 64), 1.0f);
}

TEST (DelayLine, CrossfadesToANewDelayAndQueuesAChangeDuringTheFade)
{
    DelayLine<1024> d;
    DelayLine<1024>::ScopedLock sl (d);
    d.setFadeTimeSamples (4);
    d.setDelayTimeSamples (2);

    // A constant input makes the crossfade invisible; a ramp shows both taps.
    float out[8];

    for (int i = 0; i < 8; ++i)
        out[i] = d.processSample ((float) (i + 1));

    // Fade from delay 0 (old tap = input) to delay 2 over four samples.
    EXPECT_FLOAT_EQ (out[0], 1.0f);
    EXPECT_FLOAT_EQ (out[1], 0.75f * 2.0f + 0.25f * 0.0f);
    EXPECT_FLOAT_EQ (out[4], 3.0f);
    EXPECT_FLOAT_EQ (out[7], 6.0f);

    d.setDelayTimeSamples (4);
    d.setDelayTimeSamples (1); // waits for the running fade

    // Twelve samples cover both four-sample fades, 2 to 4 and then 4 to 1, with four to spare.
    for (int i = 8; i < 20; ++i)
        out[i % 8] = d.processSample ((float) (i + 1));

    EXPECT_EQ (d.getDelayTimeSamples(), 1);
    // The sample before 21 was 20, which a delay of one returns.
    EXPECT_FLOAT_EQ (d.processSample (21.0f), 20.0f);
}
