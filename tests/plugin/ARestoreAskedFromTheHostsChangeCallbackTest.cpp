// A host that restores a state from its own parameter-change callback, told
// of a change a user preset's load made as the load ends: the message
// thread, inside the report, waits for the road with no lock held, the
// restore asked last holds everywhere, and nothing hangs. (A restore tells
// the host nothing of what it set, a follower its callbacks move included:
// the host reads them.)
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/plugin/TwoLinkedKnobs.h"

#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace taiv::test::aRestoreAskedFromTheHostsChangeCallback
{
namespace
{
using twoLinkedKnobs::valueOf;

/** A host that, told of the first change of one parameter, restores a state
    there, inside that call. */
struct HostThatRestoresWhenTold : public juce::AudioProcessorListener
{
    HostThatRestoresWhenTold (FacePlugin& p, int index, juce::MemoryBlock s) : plugin (p), parameter (index), state (std::move (s)) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            last[index] = value;
        }

        if (index != parameter || restored.exchange (true))
            return;

        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        plugin.plugin->setStateInformation (state.getData(), (int) state.getSize());
        returned = true;
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override {}
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::optional<float> lastTold (int index) const
    {
        const std::lock_guard<std::mutex> l (lock);

        if (const auto it = last.find (index); it != last.end())
            return it->second;

        return std::nullopt;
    }

    FacePlugin& plugin;
    const int parameter;
    const juce::MemoryBlock state;
    std::atomic<bool> restored { false }, returned { false }, onMessageThread { false };
    mutable std::mutex lock;
    std::map<int, float> last;
};

enum class Load { pickedOnTheFace, aKeySwitchs };
} // namespace

// The knob at 0.2, the follower at 0.8. A user preset with the knob at 0.9
// is loaded (picked on the face, or a key switch's on the audio thread); the
// host is told of the knob's change on the message thread, and there, inside
// that call, it restores a state with the knob at 0.4. That restore returns,
// and the knob at 0.4 and its follower at 0.6 hold on the face, in both
// callbacks, for the host's reads and in a save.
TEST (ARestoreAskedFromTheHostsChangeCallback, ReturnsAndHoldsOverTheLoadItWasToldOf)
{
    const std::pair<const char*, Load> loads[] = { { "a preset picked on the face", Load::pickedOnTheFace },
                                                   { "a key switch's load", Load::aKeySwitchs } };

    for (const auto& [name, load] : loads)
    {
        SCOPED_TRACE (name);
        FacePlugin p (twoLinkedKnobs::face());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAtTwoTenths (p);
        auto& follower = scriptedParameterNamed (p, "Follower");
        ASSERT_NEAR (valueOf (p, "Follower"), 0.8, 1.0e-6);

        const auto preset = presetWithTheKnobAt (p, 0.9);
        HostThatRestoresWhenTold host (p, knob.getParameterIndex(), FacePlugin::blockOf (stateWithTheKnobAt (p, 0.4)));
        p.plugin->addListener (&host);

        {
            const Watchdog watchdog ("the load and the restore asked from the host's callback", 120);

            if (load == Load::pickedOnTheFace)
                p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
            else
                EXPECT_EQ (p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); }), 0u)
                    << "heap calls on the audio thread";

            while (! host.returned.load())
            {

                settleTheRoad (p);
                knob.deliverPendingReport();
                pumpFor (UpdateDispatcher::intervalMs);
            }

            settleTheRoad (p);
            p.settle();
            knob.deliverPendingReport();
            follower.deliverPendingReport();
            pumpMessages();
        }

        p.plugin->removeListener (&host);

        EXPECT_TRUE (host.onMessageThread.load()) << "the host was told on the message thread";
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_NEAR (valueOf (p, "Knob"), 0.4, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.4, 1.0e-6) << "the knob's last callback";
        EXPECT_NEAR (valueOf (p, "Follower"), 0.6, 1.0e-6) << "the follower";
        EXPECT_NEAR ((double) scriptGlobal (p, "follower"), 0.6, 1.0e-6) << "the follower's last callback";
        EXPECT_NEAR (knob.getValue(), 0.4, 1.0e-6) << "the knob's host parameter";
        EXPECT_NEAR (follower.getValue(), 0.6, 1.0e-6) << "the follower's host parameter";
        EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob")["value"], 0.4, 1.0e-6) << "the save";
    }
}
} // namespace taiv::test::aRestoreAskedFromTheHostsChangeCallback
