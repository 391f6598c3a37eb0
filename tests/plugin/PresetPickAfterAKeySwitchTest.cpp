// A user's preset pick and a key switch's preset load on the road in the
// order they were asked: the pick that came last is the preset that holds.
#include "controller/UserPresetHandler.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/MessageLoop.h"

#include <future>
#include <utility>
#include <thread>

namespace taiv::test
{
namespace
{
juce::ValueTree presetWithKnob (FacePlugin& p, double value)
{
    auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());

    for (auto content : preset)
        content.getChildWithProperty ("id", "Knob").setProperty ("value", value, nullptr);

    return preset;
}
} // namespace

// A key switch comes while the user's pick is on its way (here while the
// pick passes the preset filters, before it reaches the road): the road
// loads the key switch first, as it was asked first, then the pick.
TEST (PresetPickAfterAKeySwitch, TheUsersPickAfterAKeySwitchIsThePresetThatHolds)
{
    FacePlugin p;
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto keySwitched = presetWithKnob (p, 0.2);
    const auto picked = presetWithKnob (p, 0.7);

    // A host that played: preset loads go to the road.
    std::thread ([&p]
    {
        for (int i = 0; i < 4; ++i)
        {
            juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
            juce::MidiBuffer midi;
            buffer.clear();
            p.plugin->processBlock (buffer, midi);
        }
    }).join();

    struct KeySwitchWhilePicking : public MainController::UserPresetHandler::Listener
    {
        explicit KeySwitchWhilePicking (std::function<void()> f) : keySwitch (std::move (f)) {}
        void onUserPresetApplied (const juce::File&) override {}
        void onUserPresetListChanged() override {}

        juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override
        {
            if (juce::MessageManager::existsAndIsCurrentThread() && ! std::exchange (switched, true))
                keySwitch();

            return preset;
        }

        std::function<void()> keySwitch;
        bool switched = false;
    };

    auto& presets = p.plugin->getUserPresetHandler();
    KeySwitchWhilePicking listener ([&] { p.onAudioThread ([&] { presets.loadUserPreset (keySwitched, false); }); });
    presets.addListener (&listener);

    presets.loadUserPreset (picked, false);
    p.waitForTheScriptThread();
    p.waitForTheScriptThread();
    pumpMessages();
    presets.removeListener (&listener);

    EXPECT_TRUE (listener.switched);
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.7, 1.0e-6);
}
} // namespace taiv::test
