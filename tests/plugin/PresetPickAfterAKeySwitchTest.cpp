// A user's preset pick and a key switch's preset load on the road in the
// order they were asked: the one that came last is the preset that holds.
#include "controller/UserPresetHandler.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"

#include <future>
#include <utility>
#include <thread>

namespace taiv::test
{
// A key switch asked before the user's pick (its request waits in the
// store) loads first, and the pick holds; one asked while the pick is on its
// way (here while the pick passes the preset filters, on the road) loads
// after it, and the key switch holds. Either load keeps its own preset.
TEST (PresetPickAfterAKeySwitch, ThePresetAskedLastHoldsBetweenAPickAndAKeySwitch)
{
    struct Case { const char* what; bool switchWhileFiltering; double holds; };

    for (const auto& c : { Case { "key switch before the pick", false, 0.7 },
                           Case { "key switch while the pick is filtered", true, 0.2 } })
    {
        SCOPED_TRACE (c.what);
        JuceAssertionTrap assertions;
        FacePlugin p;
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        const auto keySwitched = p.presetWithKnob (0.2);
        const auto picked = p.presetWithKnob (0.7);

        // A host that played: preset loads go to the road.
        p.playOnce();

        struct KeySwitchWhilePicking : public MainController::UserPresetHandler::Listener
        {
            KeySwitchWhilePicking (std::function<void()> f, bool armed) : keySwitch (std::move (f)), switched (! armed) {}
            void onUserPresetApplied (const juce::File&) override {}
            void onUserPresetListChanged() override {}

            juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override
            {
                if (! std::exchange (switched, true))
                    keySwitch();

                return preset;
            }

            std::function<void()> keySwitch;
            bool switched;
        };

        auto& presets = p.plugin->getUserPresetHandler();
        const auto keySwitch = [&] { p.onAudioThread ([&] { presets.loadUserPreset (keySwitched, false); }); };
        KeySwitchWhilePicking listener (keySwitch, c.switchWhileFiltering);
        presets.addListener (&listener);

        if (! c.switchWhileFiltering)
            keySwitch();

        presets.loadUserPreset (picked, false);

        for (int i = 0; i < 3; ++i)
        {
            p.waitForTheScriptThread();
            pumpMessages();
        }

        presets.removeListener (&listener);

        EXPECT_TRUE (listener.switched);
        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), c.holds, 1.0e-6);

        const auto fired = assertions.takeFired();
        EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
    }
}
} // namespace taiv::test
