// Every road that moves a control, from its own thread, against every task
// that sets control values, for a fixed count of rounds while the host plays
// on: once the road went idle, each control agrees with itself everywhere
// (the component, the live face, the host's parameter, what the host holds,
// the script's last callback), a follower its linked knob's callback moves
// agrees with that knob, the host never heard its own value back as an edit
// of the plug-in's, no audio block touched the heap and no thread wrote the
// face's properties off the script lock, under which the live face's rebuild
// lets its wrappers go from them. Then one last value per control, each from
// one mover, holds everywhere.
#include "controller/SampleManager.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace taiv::test
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;
using Pack = ScriptingApi::Content::ScriptSliderPack;

constexpr int knobA = 0, knobC = 2;

/** The face's controls whose changed() a script may ask. */
const juce::StringArray& faceControls()
{
    static const juce::StringArray names { "A", "B", "C", "Follower", "Name", "Steps" };
    return names;
}

/** The face (after "fillers" knobs kept out of presets when asked): the
    linked traffic knobs; a label "Name" kept in presets, a slider pack
    "Steps" whose callback keeps its first bar in Globals.Steps; a script
    timer (ticked by hand) that sets B and asks for its callback and sets C
    without, so C's last callback and the host's copy may lag behind it
    while the script's own change was last; a note-on that counts and loads
    the preset with the key switch. */
FacePlugin::Callbacks moverFace (int fillers)
{
    auto init = trafficFaceInit();

    if (fillers > 0)
        init << "for (i = 0; i < " << fillers << "; i++)\n{\n"
             << "    var filler = Content.addKnob(\"Filler\" + i, 0, 300);\n"
             << "    filler.set(\"saveInPreset\", false);\n}\n";

    init << linkedTrafficKnobs()
         << "const var Name = Content.addLabel(\"Name\", 0, 60);\n"
            "Name.set(\"saveInPreset\", true);\n"
            "inline function onName(c, v) { Globals.Name = v; }\n"
            "Name.setControlCallback(onName);\n"
            "const var Steps = Content.addSliderPack(\"Steps\", 0, 100);\n"
            "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
            "inline function onSteps(c, v) { Globals.Steps = Steps.getSliderValueAt(0); }\n"
            "Steps.setControlCallback(onSteps);\n"
         << trafficTimer (false);

    return trafficCallbacks (init, {});
}

/** The values the controls hold, where known: -1 and an empty text for any. */
struct Expected
{
    double a = -1.0, b = -1.0, c = -1.0, steps = -1.0;
    juce::String name;

    // C's last callback and the host's copy of it are compared only where the
    // script's own change of C, which asks for no callback, was not the last.
    bool cFollows = false;
};

/** Each control agrees with itself everywhere (the component, the live face,
    the host's parameter, what the host holds, the script's last callback),
    the follower with A, and each holds the value expected. Message thread,
    the road idle. The VST3 controller is not part of this plug-in in
    process: what the host holds stands for its copy, which is told and set
    as the host copy is. */
void expectEveryControlAgrees (FacePlugin& p, HostCopy& host, const Expected& e)
{
    constexpr double tolerance = 1.0e-5;
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    const auto globalOf = [&p] (const char* id) { return p.plugin->getGlobalVariableObject()->getProperty (id); };

    const double expectedKnobs[] = { e.a, e.b, e.c, e.a >= 0.0 ? 1.0 - e.a : -1.0 };

    for (int i = 0; i < trafficKnobs().size(); ++i)
    {
        const auto name = trafficKnobs()[i];
        SCOPED_TRACE ("knob " + name);
        const auto knob = (double) p.component<FaceComponent> (name.toRawUTF8()).getValue();

        if (expectedKnobs[i] >= 0.0)
            EXPECT_NEAR (knob, expectedKnobs[i], tolerance) << "the knob";

        if (auto* slider = onTheFace<juce::Slider> (p, name))
            EXPECT_NEAR (slider->getValue(), knob, tolerance) << "the live face";
        else
            ADD_FAILURE() << "no knob on the live face";

        EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), knob, tolerance) << "the host's parameter";

        if (i != knobC || e.cFollows)
        {
            EXPECT_NEAR ((double) host.held[(size_t) i].load(), knob, tolerance) << "what the host holds";
            EXPECT_NEAR ((double) globalOf (name.toRawUTF8()), knob, tolerance) << "the script's last callback";
        }
    }

    EXPECT_NEAR ((double) p.component<FaceComponent> ("Follower").getValue(),
                 1.0 - (double) p.component<FaceComponent> ("A").getValue(), tolerance)
        << "the follower of A";

    {
        SCOPED_TRACE ("label Name");
        const auto text = p.component<FaceComponent> ("Name").getValue().toString();

        if (e.name.isNotEmpty())
            EXPECT_EQ (text, e.name) << "the label";

        if (auto* label = onTheFace<juce::Label> (p, "Name"))
            EXPECT_EQ (label->getText(), text) << "the live face";
        else
            ADD_FAILURE() << "no label on the live face";

        EXPECT_EQ (globalOf ("Name").toString(), text) << "the script's last callback";
    }

    {
        SCOPED_TRACE ("slider pack Steps");
        auto& pack = p.component<Pack> ("Steps");
        const auto first = pack.getSliderValueAt (0);

        if (e.steps >= 0.0)
            EXPECT_NEAR (first, e.steps, tolerance) << "the pack's first bar";

        EXPECT_NEAR ((double) globalOf ("Steps"), first, tolerance) << "the script's last callback";
    }
}

/** Counts the properties of the face's components written off the script
    lock, heard on the face's whole tree: the live face's rebuild after a
    compile lets its wrappers go from the components' trees under the lock,
    and one such write, a label's text, met a wrapper let go. A road step
    beside an audio thread's hold writes without it, as the lock is the
    step's for every other thread. Joined and left under the lock. */
struct WritesOffTheScriptLock : juce::ValueTree::Listener
{
    explicit WritesOffTheScriptLock (FacePlugin& p) : plugin (*p.plugin), tree (p.content().getPropertyTree())
    {
        const LockHelpers::ScopedLockByType sl (&plugin, LockHelpers::Type::ScriptLock);
        tree.addListener (this);
    }

    ~WritesOffTheScriptLock() override
    {
        const LockHelpers::ScopedLockByType sl (&plugin, LockHelpers::Type::ScriptLock);
        tree.removeListener (this);
    }

    void valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id) override
    {
        if (LockHelpers::ownsLockOfType (&plugin, LockHelpers::Type::ScriptLock)
            || (plugin.getNumStepsBesideAnAudioHold() > 0 && plugin.getJavascriptThreadPool().isRoadThread()))
            return;

        if (count.fetch_add (1) == 0)
        {
            const std::lock_guard<std::mutex> l (firstLock);
            first = v.getProperty ("id").toString() + "." + id.toString();
        }
    }

    std::string describe() const
    {
        const std::lock_guard<std::mutex> l (firstLock);
        return std::to_string (count.load()) + ", the first " + first.toStdString();
    }

    FrontendProcessor& plugin;
    juce::ValueTree tree;
    std::atomic<int> count { 0 };
    mutable std::mutex firstLock;
    juce::String first;
};

struct FaceCase
{
    const char* name;
    int fillers;
};

class EveryMoverAgainstEveryTask : public ::testing::TestWithParam<FaceCase>
{
};
} // namespace

// The movers, each on its own thread with its own seed and count of rounds:
// the user's drags, a label typed and a slider pack's edits on the message
// thread; the host's parameter changes on a thread of its own, on the
// message thread and as automation inside its process call; the script's
// own changes, with and without its callback asked, from its timer on the
// message thread and from tasks on the road. The tasks: compiles and picked
// presets on the message thread, the host's restores on its thread and
// inside its audio callback, a key switch's load in the MIDI callback.
TEST_P (EveryMoverAgainstEveryTask, EachControlAgreesEverywhereAndTheLastValuesHold)
{
    constexpr int trafficBlocks = 1500, messageRounds = 400, hostThreadRounds = 600, hostRestores = 20, scriptTasks = 200;

    FacePlugin p (moverFace (GetParam().fillers));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& presets = p.plugin->getUserPresetHandler();

    // The label as each keeps it, with the knobs.
    const TrafficStart start (p, [&p] (const char* name) { p.component<FaceComponent> ("Name").setValue (name); });
    HostCopy host (p, trafficKnobs());
    const WritesOffTheScriptLock offTheLock (p);

    for (auto* parameter : host.parameters)
        ASSERT_NE (parameter, nullptr);

    HostsEarAndAudio hosts (p, 23);
    hosts.listen();
    CompilesBetweenRounds compiles;
    std::atomic<int> phase { 0 }, lastAutomationStep { 0 }, restoresInCallbacks { 0 };
    std::atomic<bool> keySwitched { false };
    constexpr float lastAutomation = 0.47f;

    // The host reads its parameters back after each restore it asked inside
    // its audio callback, once that ran: a state request waits for it. On a
    // thread of the host's own, which may wait for the road as long as a
    // compile takes.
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

    {
        const Watchdog watchdog ("every mover against every task", 300, [&]
        {
            return "phase " + std::to_string (phase.load()) + ", blocks " + std::to_string (hosts.blocks.blocks.load()) + ", compiles "
                   + std::to_string (compiles.asked.load());
        });

        Loop audio ([&]
        {
            hosts.audio.play (p, hosts.blocks, trafficBlocks, keySwitched, [&] (int n, bool traffic)
            {
                if (traffic)
                {
                    host.set (n % 3, hostValue (hosts.audioValues));

                    if (n % 75 == 40)
                    {
                        p.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
                        ++restoresInCallbacks;
                    }
                }

                if (lastAutomationStep.load() == 1)
                {
                    host.set (knobA, lastAutomation);
                    lastAutomationStep.store (2);
                }
            });
        });

        {
            std::thread hostThread ([&]
            {
                juce::Random values (29);

                for (int i = 0; i < hostThreadRounds; ++i)
                {
                    host.set (i % 3, hostValue (values));
                    std::this_thread::yield();
                }
            });

            std::thread hostReadingBack ([&]
            {
                while (! keySwitched.load())
                {
                    readBackAfterTheRestoresInCallbacks();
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

            std::thread scriptTasksOnTheRoad ([&]
            {
                juce::Random values (31);

                for (int i = 0; i < scriptTasks; ++i)
                {
                    const auto b = plugInValue (values), c = plugInValue (values);
                    theScriptsChangesOnTheRoad (p, b, c, false);
                }
            });

            juce::Random values (37);
            phase.store (1);

            for (int i = 0; i < messageRounds; ++i)
            {
                // A block at least between two rounds: the movers meet the audio.
                untilMoreBlocks (hosts.blocks, 1);
                compiles.askWhereDue (p, hosts.blocks);

                switch (i % 4)
                {
                    case 0:
                        if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[values.nextInt (3)]))
                            slider->setValue (plugInValue (values), juce::sendNotificationSync);
                        break;
                    case 1:
                        if (auto* label = onTheFace<juce::Label> (p, "Name"))
                            label->setText ("typed " + juce::String (values.nextInt (1000)), juce::sendNotificationSync);
                        break;
                    case 2:
                        if (auto* pack = onTheFace<juce::Component> (p, "Steps"))
                            FacePlugin::clickAt (*pack, { 5.0f, 5.0f + (float) values.nextInt (90) });
                        break;
                    default:
                        host.set (values.nextInt (3), hostValue (values));
                        break;
                }

                if (i % 2 == 0)
                    tickTheTrafficTimer (p);

                if (i % 16 == 8)
                    presets.loadUserPreset (start.picked->file);


                p.plugin->getGlobalUIUpdater()->timerCallback();
                pumpMessages();
            }

            phase.store (2);
            hostThread.join();
            hostRestoring.join();
            scriptTasksOnTheRoad.join();

            // The audio's own traffic ends once its blocks were played and its
            // key switch loaded the preset at least once: a block skips its MIDI
            // callback while another road holds the script lock, which on a busy
            // machine may be any number of blocks.
            phase.store (3);

            while (hosts.blocks.blocks.load() < (size_t) trafficBlocks || global (p, "notes") < 8)
            {
                pumpMessages();
                std::this_thread::yield();
            }

            keySwitched.store (true);
            hostReadingBack.join();
        }

        untilMoreBlocks (hosts.blocks, 2);
        endTheKeySwitch (p);

        readBackAfterTheRestoresInCallbacks();

        phase.store (4);
        untilTheRoadIsIdle (p, host, "the traffic", faceControls());

        {
            SCOPED_TRACE ("after the traffic");
            expectEveryControlAgrees (p, host, {});
            expectNothingOfItsOwnTold (host, hosts.ear, { "A", "B", "C" });
        }

        // The last values, one mover each, asked one after the other.
        phase.store (5);
        lastAutomationStep.store (1);

        while (lastAutomationStep.load() != 2)
            std::this_thread::yield();

        constexpr float lastDrag = 0.62f, lastHostThread = 0.45f;
        const juce::String lastText ("the last word");

        if (auto* slider = onTheFace<juce::Slider> (p, "B"))
            slider->setValue (lastDrag, juce::sendNotificationSync);
        else
            ADD_FAILURE() << "no knob B on the live face";

        std::thread ([&] { host.set (knobC, lastHostThread); }).join();

        if (auto* label = onTheFace<juce::Label> (p, "Name"))
            label->setText (lastText, juce::sendNotificationSync);
        else
            ADD_FAILURE() << "no label on the live face";

        if (auto* pack = onTheFace<juce::Component> (p, "Steps"))
            FacePlugin::clickAt (*pack, { 5.0f, 25.0f });
        else
            ADD_FAILURE() << "no slider pack on the live face";

        phase.store (6);
        untilTheRoadIsIdle (p, host, "the last values", faceControls());

        {
            SCOPED_TRACE ("after the last values");
            Expected last;
            last.a = lastAutomation;
            last.b = lastDrag;
            last.c = lastHostThread;
            last.name = lastText;
            last.steps = 0.75;
            last.cFollows = true;
            expectEveryControlAgrees (p, host, last);
            expectNothingOfItsOwnTold (host, hosts.ear, { "A", "B", "C" });
        }

        phase.store (7);
    }

    hosts.leave();
    EXPECT_GT (compiles.asked.load(), 0);
    EXPECT_EQ (hosts.blocks.onTheHeap.load(), 0u) << hosts.blocks.describe();
    EXPECT_TRUE (offTheLock.tree == p.content().getPropertyTree()) << "the face's tree was replaced: its writes went unheard";
    EXPECT_EQ (offTheLock.count.load(), 0) << "properties written off the script lock: " << offTheLock.describe();
}

INSTANTIATE_TEST_SUITE_P (Faces, EveryMoverAgainstEveryTask,
                          ::testing::Values (FaceCase { "APlainFace", 0 }, FaceCase { "AFaceOfMoreThan512Components", 520 }),
                          [] (const ::testing::TestParamInfo<FaceCase>& info) { return std::string (info.param.name); });

} // namespace taiv::test
