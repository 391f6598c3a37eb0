#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/CountingAllocator.h"
#include "tools/headless_host/HeadlessHost.h"
#include "tools/headless_host/ProgramMaterial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

using namespace taiv::host;

namespace
{
    // The plug-in writes below the product data folder of HOME.
    const taiv::test::TemporaryHome temporaryHome;

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (64) == name)
                return p;

        return nullptr;
    }
}

// What the plug-in's tests prove in-process must hold in the built bundle too,
// where JUCE's VST3 client runs around every block and a host automates.
TEST (PluginBundle, AHostsAudioThreadNeverReachesTheHeapWhileRenderingAndAutomating)
{
    constexpr int blockSize = 16;
    juce::String error;
    auto host = HeadlessHost::load (juce::File (TAIV_TEST_BUNDLE), 48000.0, blockSize, error);
    ASSERT_NE (host, nullptr) << error;

    auto& plugin = host->getInstance();
    auto* input = findParameter (plugin, "Input");
    auto* release = findParameter (plugin, "Release");
    ASSERT_NE (input, nullptr);
    ASSERT_NE (release, nullptr);

    const auto material = ProgramMaterial::generate (48000.0, 1.0);
    const int numChannels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    const int numBlocks = material.getNumSamples() / blockSize;

    auto renderOnce = [&] (bool automate)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, material, ch % material.getNumChannels(), b * blockSize, blockSize);

            if (automate && b % 8 == 0)
            {
                const auto phase = (float) b / (float) numBlocks;
                input->setValue (phase);
                release->setValue (1.0f - phase);
            }

            plugin.processBlock (block, midi);
            midi.clear();
        }
    };

    // The host's audio thread, not its message thread: there a parameter's
    // new value goes to the plug-in only inside the process call, as a real
    // host's automation does (on the message thread JUCE hands it to the edit
    // controller at once, a call between blocks that may take the heap).
    // The first second finds the engine's steady state; the second is counted.
    size_t heapCalls = 0;

    std::thread ([&]
    {
        renderOnce (true);

        taiv::test::ScopedAllocationCounter counter;
        renderOnce (true);
        renderOnce (false);
        heapCalls = counter.getNumHeapCalls();
    }).join();

    EXPECT_EQ (heapCalls, 0u) << "over " << 2 * numBlocks << " blocks of " << blockSize;
}
