#include "tests/support/AudioRoadFixtures.h"
#include "tools/headless_host/HeadlessHost.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv::host;

namespace
{
double savedThreshold (HeadlessHost& host)
{
    const auto state = host.saveState();
    juce::MemoryBlock block;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());

    return (double) juce::ValueTree::readFromData (block.getData(), block.getSize())
        .getChildWithName ("InterfaceData")
        .getChildWithProperty ("Processor", "Interface")
        .getChildWithProperty ("id", "Threshold")["value"];
}

/** A change a host makes off its message thread: the processor hears it with
    the next block, the controller when the host's dispatcher next runs. */
void setOffTheMessageThread (juce::AudioProcessorParameter& p, float value)
{
    std::thread ([&p, value] { p.setValue (value); }).join();
}
} // namespace

TEST (HostValueAfterAnAutomatedBlock, ReachesTheKnobWhenTheControllerLastHeardTheSameValue)
{
    // The plug-in writes below the product data folder of HOME.
    const taiv::test::TemporaryHome home;
    juce::String error;
    auto host = HeadlessHost::load (juce::File (TAIV_HOST_PARAMS_BUNDLE), 44100.0, 256, error);
    ASSERT_NE (host, nullptr) << error;

    // Threshold: -100..0 dB.
    auto& threshold = *host->getInstance().getParameters()[0];
    const auto plain = [&threshold] (float v) { return threshold.getText (v, 100).getDoubleValue(); };

    // The controller and the knob both hear 0.25 at once.
    threshold.setValue (0.25f);
    ASSERT_NEAR (savedThreshold (*host), plain (0.25f), 0.05);

    // Automation moves the knob inside the process call; the controller is
    // told nothing of it there.
    setOffTheMessageThread (threshold, 0.75f);
    juce::AudioBuffer<float> in (2, host->getBlockSize()), out;
    in.clear();
    host->render (in, out);

    // The host goes back to 0.25 before its dispatcher ran: the controller
    // hears 0.25, what its own copy still reads, while the knob is at 0.75.
    // Saving the state hands the dispatcher's value to the controller first.
    setOffTheMessageThread (threshold, 0.25f);
    EXPECT_NEAR (savedThreshold (*host), plain (0.25f), 0.05);
}
