#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tools/headless_host/HeadlessHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace taiv::host;

namespace
{
/** What the host's side of one parameter heard last, and how often. */
struct HeardValue : public juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float newValue) override
    {
        value = newValue;
        ++count;
    }

    void parameterGestureChanged (int, bool) override {}

    std::atomic<float> value { -1.0f };
    std::atomic<int> count { 0 };
};
} // namespace

// A host may have read the values before the face set them, and read them
// only when it is told to (Carla keeps each parameter at its minimum): once
// the host runs the plug-in, the host is told to read every value again, and
// what it reads is what the face holds.
TEST (PluginBundle, OnceItRunsTheHostIsToldToReadEveryValueAgain)
{
    // The plug-in writes below the product data folder of HOME.
    const taiv::test::TemporaryHome home;
    juce::String error;
    auto host = HeadlessHost::load (juce::File (TAIV_TEST_BUNDLE), 48000.0, 512, error);
    ASSERT_NE (host, nullptr) << error;

    const auto& parameters = host->getInstance().getParameters();
    std::vector<std::unique_ptr<HeardValue>> heard;

    for (auto* p : parameters)
    {
        heard.push_back (std::make_unique<HeardValue>());
        p->addListener (heard.back().get());
    }

    // The plug-in tells the host from its own message thread, at its own pace.
    const auto allHeard = [&]
    {
        for (const auto& h : heard)
            if (h->count.load() == 0)
                return false;

        return true;
    };

    EXPECT_TRUE (taiv::test::pumpUntil (allHeard, 60000));

    for (int i = 0; i < parameters.size(); ++i)
    {
        EXPECT_FLOAT_EQ (heard[(size_t) i]->value.load(), parameters[i]->getValue()) << parameters[i]->getName (32);
        parameters[i]->removeListener (heard[(size_t) i].get());
    }

    // Input's default, 5.7 dB of -10 ... 10 dB: the face's value, not the minimum.
    EXPECT_EQ (parameters[0]->getCurrentValueAsText(), "5.7");
}
