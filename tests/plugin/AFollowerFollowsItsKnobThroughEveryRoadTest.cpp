// A knob whose callback moves a follower (two linked knobs), moved from
// every thread that moves it, the host playing and the host stopped: the
// user's drags on the message thread (whose callbacks run at once there
// once the audio stopped), the host's moves from a thread of its own and
// inside its process call, the script's timer on the message thread and
// script tasks of the sample loading thread (run at once there), against
// every task that sets control values (picked presets, the host's restores
// on its thread and inside its audio callback, a key switch's load,
// compiles). After each round, once the road went idle, every knob agrees
// with itself on the component, the live face, the host's parameter, what
// the host holds, the script's last callback and the next save, and the
// follower with its knob's last value: a callback run off the road beside a
// task on its way moves the follower at its own place, never after the
// task's. No audio block touches the heap.
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleThreadPool.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/objects/TimerObject.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

namespace taiv::test::aFollowerFollowsItsKnob
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

constexpr int knobA = 0;

/** The linked traffic knobs (A's callback moves Follower to 1 - A) and a
    script timer, ticked by hand, that moves A, B and C, asking for each
    callback; a note-on that counts and loads the preset with the key switch. */
FacePlugin::Callbacks linkedFace()
{
    auto init = trafficFaceInit();
    init << linkedTrafficKnobs()
         << "Globals.timer = Engine.createTimerObject();\n"
            "Globals.timer.setTimerCallback(function()\n{\n"
            "    Globals.ticks = Globals.ticks + 1;\n"
            "    A.setValue(0.02 * (1 + (Globals.ticks * 5) % 49));\n"
            "    A.changed();\n"
            "    B.setValue(0.02 * (1 + (Globals.ticks * 7) % 49));\n"
            "    B.changed();\n"
            "    C.setValue(0.02 * (1 + Globals.ticks % 49));\n"
            "    C.changed();\n"
            "});\n";

    return trafficCallbacks (init, {});
}

/** Script tasks the sample loading thread asks, as a sampler's load does,
    and runs at once: each moves A (whose callback moves the follower) to a
    value of the plug-in's own. */
struct LoadersScriptTasks : public SampleThreadPool::Job
{
    LoadersScriptTasks (FacePlugin& p, int seed, int n)
        : Job ("the loader's script tasks"), plugin (p), values (seed), count (n),
          indexOfA (p.content().getComponentWithName ("A")->getIndexInContent())
    {
    }

    JobStatus runJob() override
    {
        for (int i = 0; i < count; ++i)
        {
            const auto v = plugInValue (values);

            plugin.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &plugin.script(),
                                                             [this, v] (JavascriptProcessor*)
            {
                plugin.script().setControlValue (indexOfA, v);
                return juce::Result::ok();
            });

            std::this_thread::yield();
        }

        return jobHasFinished;
    }

    FacePlugin& plugin;
    juce::Random values;
    const int count, indexOfA;
};

/** Every knob agrees with itself on the component, the live face, the
    host's parameter, what the host holds, the script's last callback and
    the next save, and the follower with A. Message thread, the road idle. */
void expectEveryKnobAgrees (FacePlugin& p, HostCopy& host)
{
    constexpr double tolerance = 1.0e-5;

    // Taken first: a save may wait for the road, whose steps take the lock.
    const auto saved = FacePlugin::faceValues (p.state());
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

    for (int i = 0; i < trafficKnobs().size(); ++i)
    {
        const auto name = trafficKnobs()[i];
        SCOPED_TRACE ("knob " + name);
        const auto knob = (double) p.component<FaceComponent> (name.toRawUTF8()).getValue();

        if (auto* slider = onTheFace<juce::Slider> (p, name))
            EXPECT_NEAR (slider->getValue(), knob, tolerance) << "the live face";
        else
            ADD_FAILURE() << "no knob on the live face";

        EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), knob, tolerance) << "the host's parameter";
        EXPECT_NEAR ((double) host.held[(size_t) i].load(), knob, tolerance) << "what the host holds";
        EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty (name), knob, tolerance) << "the script's last callback";

        if (const auto inTheSave = saved.getChildWithProperty ("id", name); inTheSave.isValid())
            EXPECT_NEAR ((double) inTheSave["value"], knob, tolerance) << "the next save";
        else
            ADD_FAILURE() << "not in the next save";
    }

    EXPECT_NEAR ((double) p.component<FaceComponent> ("Follower").getValue(),
                 1.0 - (double) p.component<FaceComponent> ("A").getValue(), tolerance)
        << "the follower of A's last value";
}
} // namespace

// Rounds with fixed seeds, the host playing in every other one and stopped
// (its clock run past its pace) in the others. Playing: the user's drags,
// the script's timer, picks and compiles on the message thread, the host's
// moves and restores on its thread, its automation and restores inside its
// process call, a key switch's loads and the loader's script tasks. Stopped:
// the same but for what the audio thread does.
TEST (AFollowerFollowsItsKnob, ThroughEveryMoverAgainstEveryTaskAndHoldsItsLastValueEverywhere)
{
    constexpr int rounds = 12, messageMoves = 96, hostMoves = 150, hostRestores = 3, loaderTasks = 40;

    FacePlugin p (linkedFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& presets = p.plugin->getUserPresetHandler();
    auto& killState = p.plugin->getKillStateHandler();

    // The host's blocks move the kill state's clock on; it stops once that
    // clock runs past their pace.
    killState.setClock (DrivenClock::read, DrivenClock::sleep);

    const TrafficStart start (p, [] (const char*) {});
    HostCopy host (p, trafficKnobs());

    for (auto* parameter : host.parameters)
        ASSERT_NE (parameter, nullptr);

    HostEar ear;
    p.plugin->addListener (&ear);

    HostsAudio hostsAudio;
    p.plugin->setPlayHead (&hostsAudio.playHead);
    juce::Random audioValues (43);
    AudioBlocks audioBlocks;
    CompilesBetweenRounds compiles;
    std::atomic<bool> playing { false }, audioParked { true }, trafficInTheAudio { false };
    const std::atomic<bool> noKeySwitchToWaitFor { true };
    std::atomic<int> round { -1 }, phase { 0 }, restoresInCallbacks { 0 };

    // The host reads its parameters back after each restore it asked inside
    // its audio callback, once that ran: a state request waits for it.
    int restoresReadBack = 0;
    const auto readBackAfterTheRestoresInCallbacks = [&]
    {
        if (const auto asked = restoresInCallbacks.load(); asked != restoresReadBack)
        {
            restoresReadBack = asked;
            p.state();
            host.readBack();
        }
    };

    const auto describe = [&]
    {
        return "round " + std::to_string (round.load()) + ", phase " + std::to_string (phase.load()) + ", blocks "
               + std::to_string (audioBlocks.blocks.load()) + ", compiles " + std::to_string (compiles.asked.load());
    };

    Loop audio ([&]
    {
        if (! playing.load())
        {
            audioParked.store (true);
            std::this_thread::yield();
            return;
        }

        audioParked.store (false);
        const auto trafficBlocks = trafficInTheAudio.load() ? std::numeric_limits<int>::max() : 0;

        hostsAudio.play (p, audioBlocks, trafficBlocks, noKeySwitchToWaitFor, [&] (int n, bool traffic)
        {
            if (! traffic)
                return;

            host.set (n % 3, hostValue (audioValues));

            if (n % 75 == 40)
            {
                p.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
                ++restoresInCallbacks;
            }
        });
    });

    for (int r = 0; r < rounds; ++r)
    {
        const auto hostPlays = r % 2 == 0;
        SCOPED_TRACE ("round " + std::to_string (r) + (hostPlays ? ", the host playing" : ", the host stopped"));
        const Watchdog watchdog ("a round of the follower's traffic", 300, describe);
        round.store (r);
        phase.store (1);

        if (hostPlays)
        {
            trafficInTheAudio.store (true);
            playing.store (true);

            while (! killState.isAudioRunning() || audioParked.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }
        }
        else
        {
            playing.store (false);

            while (! audioParked.load())
                std::this_thread::yield();

            DrivenClock::advance (60.0);
            EXPECT_FALSE (killState.isAudioRunning());
        }

        LoadersScriptTasks loader (p, 100 + r, loaderTasks);
        std::atomic<bool> roundsTrafficEnds { false };

        std::thread hostThread ([&, seed = 200 + r]
        {
            juce::Random values (seed);

            for (int i = 0; i < hostMoves; ++i)
            {
                host.set (i % 3, hostValue (values));
                std::this_thread::yield();
            }
        });

        std::thread hostRestoring ([&]
        {
            for (int i = 0; i < hostRestores; ++i)
            {
                // The restore has run once the call returns.
                p.restore (start.restored);
                host.readBack();
            }
        });

        std::thread hostReadingBack ([&]
        {
            while (! roundsTrafficEnds.load())
            {
                readBackAfterTheRestoresInCallbacks();
                std::this_thread::yield();
            }
        });

        p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);

        const auto notesBefore = global (p, "notes");
        juce::Random values (300 + r);
        phase.store (2);

        for (int i = 0; i < messageMoves; ++i)
        {
            if (hostPlays)
            {
                // A block at least between two moves: the movers meet the audio.
                untilMoreBlocks (audioBlocks, 1);
                compiles.askWhereDue (p, audioBlocks);
            }
            else if (i == messageMoves / 2 && ! compiles.compiling.load())
            {
                compiles.compiling.store (true);
                ++compiles.asked;
                p.script().compileScript ([&compiles] (const JavascriptProcessor::SnippetResult&) { compiles.compiling.store (false); });
            }

            switch (i % 4)
            {
                case 0:
                case 1:
                    // Mostly A, whose callback moves the follower.
                    if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[i % 4 == 0 ? knobA : values.nextInt (3)]))
                        slider->setValue (plugInValue (values), juce::sendNotificationSync);
                    break;
                case 2:
                {
                    // A compile makes the timer anew; the reference keeps this one through its tick.
                    const auto timerObject = scriptGlobal (p, "timer");

                    if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
                        timer->timerCallback();
                    break;
                }
                default:
                    host.set (values.nextInt (3), hostValue (values));
                    break;
            }

            if (i % 16 == 8)
                presets.loadUserPreset (start.picked->file);

            p.plugin->getGlobalUIUpdater()->timerCallback();
            pumpMessages();
        }

        phase.store (3);
        hostThread.join();
        hostRestoring.join();

        while (loader.isQueued() || loader.isRunning())
        {
            pumpMessages();
            std::this_thread::yield();
        }

        // The key switch loads the preset at least once while the host plays:
        // a block skips its MIDI callback while another road holds the script
        // lock, which on a busy machine may be any number of blocks.
        phase.store (4);

        while (hostPlays && global (p, "notes") < notesBefore + 8)
        {
            pumpMessages();
            std::this_thread::yield();
        }

        trafficInTheAudio.store (false);

        if (hostPlays)
            untilMoreBlocks (audioBlocks, 2);

        roundsTrafficEnds.store (true);
        hostReadingBack.join();
        readBackAfterTheRestoresInCallbacks();

        phase.store (5);

        while (compiles.compiling.load())
        {
            pumpMessages();
            std::this_thread::yield();
        }

        untilTheRoadIsIdle (p, host, "round " + std::to_string (r), trafficKnobs());

        phase.store (6);
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        expectEveryKnobAgrees (p, host);
        expectNothingOfItsOwnTold (host, ear, { "A", "B", "C" });
    }

    playing.store (false);
    audio.join();
    p.plugin->setPlayHead (nullptr);
    p.plugin->removeListener (&ear);
    EXPECT_GT (compiles.asked.load(), 0);
    EXPECT_GT (restoresInCallbacks.load(), 0);
    EXPECT_EQ (audioBlocks.onTheHeap.load(), 0u) << audioBlocks.describe();
}

} // namespace taiv::test::aFollowerFollowsItsKnob
