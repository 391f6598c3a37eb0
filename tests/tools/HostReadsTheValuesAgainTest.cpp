#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/JuceAssertionTrap.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
/** How often the host's side of one parameter heard a value on the thread
    that set it up, the host's message thread, and the value it heard last. */
struct HeardOnTheHostsThread : public juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float newValue) override
    {
        if (std::this_thread::get_id() != hostThread)
            return;

        value = newValue;
        ++count;
    }

    void parameterGestureChanged (int, bool) override {}

    const std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<float> value { -1.0f };
    std::atomic<int> count { 0 };
};
} // namespace

// A host may have read the values before the face set them, and read them
// only when it is told to (Carla keeps each parameter at its minimum): inside
// the host's first activation the host is told to read every value again, on
// the host's thread of that call, as VST3 asks of every call to the host's
// handler. The plug-in's own message thread is another one while no editor
// is open, and JUCE's hosting asserts a call from it.
TEST (PluginBundle, InsideItsFirstActivationTheHostIsToldToReadEveryValueAgain)
{
    // The plug-in writes below the product data folder of HOME.
    const taiv::test::TemporaryHome home;
    taiv::test::JuceAssertionTrap trap;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TAIV_TEST_BUNDLE);
    ASSERT_FALSE (types.isEmpty());

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    const auto& parameters = instance->getParameters();
    ASSERT_FALSE (parameters.isEmpty());
    std::vector<std::unique_ptr<HeardOnTheHostsThread>> heard;

    for (auto* p : parameters)
    {
        heard.push_back (std::make_unique<HeardOnTheHostsThread>());
        p->addListener (heard.back().get());
    }

    // No message loop runs here: what the host hears, it hears inside this call.
    instance->setRateAndBufferSizeDetails (48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& h = *heard[(size_t) i];
        EXPECT_GT (h.count.load(), 0) << parameters[i]->getName (32);
        EXPECT_FLOAT_EQ (h.value.load(), parameters[i]->getValue()) << parameters[i]->getName (32);
    }

    // Input's default, 5.7 dB of -10 ... 10 dB: the face's value, not the minimum.
    EXPECT_EQ (parameters[0]->getCurrentValueAsText(), "5.7");

    instance->releaseResources();

    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->removeListener (heard[(size_t) i].get());

    const auto fired = trap.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << fired.joinIntoString (", ");
}
