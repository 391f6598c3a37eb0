/*
 * Checks that a plug-in switched to mono renders the same samples as the left channel of its
 * stereo render, at several block sizes. A helper loads the bundle and changes its bus layout; the
 * test makes one stereo reference in 512-sample blocks, then compares a freshly loaded mono
 * instance with it for each size.
 */
#include "tools/headless_host/HeadlessHost.h"
#include "tools/headless_host/ProgramMaterial.h"

#include <gtest/gtest.h>

using namespace taiv::host;

namespace
{
    std::unique_ptr<HeadlessHost> loadMono (double rate, int block)
    {
        // ASSERT macros need a void function, so failures here are only recorded, and the null
        // return lets the caller's own assertion stop the test.
        juce::String error;
        auto host = HeadlessHost::load (juce::File (TAIV_TEST_BUNDLE), rate, block, error);
        EXPECT_NE (host, nullptr) << error;

        if (host == nullptr)
            return nullptr;

        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        // Arrangements change only while the plug-in is inactive.
        host->getInstance().releaseResources();
        EXPECT_TRUE (host->getInstance().setBusesLayout (mono));
        host->prepare (rate, block);
        return host;
    }
}

TEST (PluginAudioRoad, MonoBlocksRenderAsTheLeftChannelOfTheStereoRoadAtOddSizes)
{
    // The mono material on both channels of a stereo render, in whole chunks.
    const auto input = ProgramMaterial::generate (48000.0, 0.1, 1);
    juce::AudioBuffer<float> stereoIn (2, input.getNumSamples());
    stereoIn.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    stereoIn.copyFrom (1, 0, input, 0, 0, input.getNumSamples());

    juce::String error;
    auto reference = HeadlessHost::load (juce::File (TAIV_TEST_BUNDLE), 48000.0, 512, error);
    ASSERT_NE (reference, nullptr) << error;
    juce::AudioBuffer<float> expected;
    reference->render (stereoIn, expected);

    // The sizes fall on both sides of the reference's 512: 513 runs one sample past it, and 7
    // leaves 5 of the 4800 samples over.
    for (const auto block : { 1, 2, 7, 333, 513, 1200 })
    {
        auto host = loadMono (48000.0, block);
        ASSERT_NE (host, nullptr);
        ASSERT_EQ (host->getInstance().getTotalNumOutputChannels(), 1);

        juce::AudioBuffer<float> output;
        host->render (input, output);

        ASSERT_EQ (output.getNumChannels(), 1);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (0, i), expected.getSample (0, i), 1.0e-6f) << block << " at " << i;
    }
}
