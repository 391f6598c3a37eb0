// A knob whose callback moves another host parameter and asks for its
// callback (a linked knob, as Link moves Output with Input), moved while a
// task that sets control values waits or runs: after the task the follower
// stands where the move took it, and the host heard that once, as an edit of
// the plug-in's (begin, value, end on its message thread), whoever made the
// move; a move the host made itself is not told back to it.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/Watchdog.h"

namespace taiv::test
{
namespace
{
FacePlugin::Callbacks linkedKnobFace()
{
    return withAFollower (knobFaceMovedByANote());
}

/** The linked face's two host parameters. */
struct LinkedKnobs
{
    ScriptedControlAudioParameter* knob = nullptr;
    ScriptedControlAudioParameter* follower = nullptr;
};

/** The linked face shown and played once, then the knob at 0.3 and the
    follower at 0.7, and the host knows it. */
void standTheLinkedKnobs (FacePlugin& p, LinkedKnobs& linked)
{
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();

    linked.knob = &scriptedParameterNamed (p, "Knob");
    linked.follower = &scriptedParameterNamed (p, "Follower");
    linked.knob->setValue (0.3f);
    settleTheRoad (p);
    ASSERT_NEAR (linked.follower->getValue(), 0.7, 1.0e-6);
}

/** A copy of a preset or a state with the face's "Follower" at that value. */
juce::ValueTree withTheFollowerAt (const juce::ValueTree& tree, double value)
{
    auto v = tree.createCopy();

    // A preset holds the values of each interface it has; a state the face's.
    for (auto content : v.hasType ("Preset") ? v : FacePlugin::faceValues (v).getParent())
        if (auto follower = content.getChildWithProperty ("id", "Follower"); follower.isValid())
            follower.setProperty ("value", value, nullptr);

    return v;
}

/** The calls the host heard of a parameter, as "begin, change 0.4, end". */
juce::String told (const std::vector<HostEar::Call>& calls)
{
    juce::StringArray words;

    for (const auto& c : calls)
        words.add (c.what + (c.what == "change" ? " " + juce::String (c.value, 3) : juce::String())
                   + (c.onMessageThread ? "" : " (elsewhere)"));

    return words.joinIntoString (", ");
}
} // namespace

// Every task that sets control values (a pick, a key switch's load, a host's
// restore on its thread and inside its audio callback, a compile) and every
// mover whose move is kept for it: the follower's new value reaches the host
// exactly once, and the host's own move is not told back.
TEST (AFollowerOfAKeptMove, IsToldToTheHostOnceAfterEveryTask)
{
    auto tasks = valueTasks();
    tasks.push_back ({ "a compile", nullptr });

    for (const auto& task : tasks)
    {
        const auto isCompile = juce::String (task.name) == "a compile";

        for (const auto& mover : movers())
        {
            SCOPED_TRACE (juce::String (task.name) + ", " + mover.name);
            // Where they stand as the task is asked, and the host knows it.
            FacePlugin p (linkedKnobFace());
            LinkedKnobs linked;
            ASSERT_NO_FATAL_FAILURE (standTheLinkedKnobs (p, linked));
            auto& knob = *linked.knob;
            auto& follower = *linked.follower;

            // The task's own values move both.
            const auto preset = withTheFollowerAt (presetWithTheKnobAt (p, 0.9), 0.2);
            const auto state = withTheFollowerAt (stateWithTheKnobAt (p, 0.9), 0.2);
            HostEar ear, earOnTheFollower;
            p.plugin->addListener (&ear);
            p.plugin->addListener (&earOnTheFollower);

            const auto move = [&]
            {
                forgetWhatTheHostHeard (p, ear);
                follower.deliverPendingReport();
                earOnTheFollower.taken();
                mover.move (p, 0.6f);
            };

            if (isCompile)
            {
                // The compile's hold forgets what the host heard before the move.
                const CompileHeldUntilMoved hold (p);

                {
                    PlayingHost host (p);
                    p.script().compileScript();
                    {
                        const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
                        hold.compiling->get_future().wait();
                    }
                    move();
                    hold.moved->set_value();
                }

                settleTheRoad (p);
            }
            else
            {
                aroundATaskOnABusyRoad (p, task, preset, state, [] {}, move);
            }

            EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.6, 1.0e-6) << "the knob";
            EXPECT_NEAR ((double) p.global ("knob"), 0.6, 1.0e-6) << "the knob's last callback";
            EXPECT_NEAR ((double) p.content().getComponentWithName ("Follower")->getValue(), 0.4, 1.0e-6) << "the follower";
            EXPECT_NEAR ((double) p.global ("follower"), 0.4, 1.0e-6) << "the follower's last callback";

            const auto ofTheKnob = heardOfTheKnob (p, ear);
            follower.deliverPendingReport();
            pumpMessages();
            const auto ofTheFollower = HostEar::of (earOnTheFollower.taken(), follower.getParameterIndex());

            EXPECT_EQ (told (ofTheFollower), "begin, change 0.400, end") << "what the host heard of the follower";
            EXPECT_EQ (told (ofTheKnob), mover.hostMade ? juce::String() : juce::String ("begin, change 0.600, end"))
                << "what the host heard of the knob";

            // After what it heard: what the host reads it holds.
            EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-6) << "the knob's host parameter";
            EXPECT_NEAR (follower.getValue(), 0.4, 1.0e-6) << "the follower's host parameter";

            p.plugin->removeListener (&earOnTheFollower);
            p.plugin->removeListener (&ear);
        }
    }
}

namespace
{
/** Who moved the knob to 0.6 just before a compile was asked, its callback
    not yet run: whether the host made the move, and the move. */
struct MoveBeforeACompile
{
    const char* name;
    bool hostMade;
    std::function<void (FacePlugin&, ScriptedControlAudioParameter& knob)> move;
};

/** The linked face, the knob at 0.3 and the follower at 0.7 as the host
    knows; the move made while the road is busy, the compile asked behind
    it; then the compile's end and the road run out. After it the knob, the
    follower, their callbacks and what the host heard of each stand where the
    move took them. */
void expectTheFollowerToldAfterACompileAskedBehindAMove (const MoveBeforeACompile& c, bool andTheKnobsOwnReport = true)
{
    SCOPED_TRACE (c.name);
    FacePlugin p (linkedKnobFace());
    LinkedKnobs linked;
    ASSERT_NO_FATAL_FAILURE (standTheLinkedKnobs (p, linked));
    auto& knob = *linked.knob;
    auto& follower = *linked.follower;

    HostEar ear;
    p.plugin->addListener (&ear);
    forgetWhatTheHostHeard (p, ear);
    follower.deliverPendingReport();
    ear.taken();

    {
        PlayingHost host (p);
        BusyRoad busy (p);
        c.move (p, knob);

        std::atomic<bool> compiled { false };
        p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled.store (true); });
        busy.release();

        // What the road had queued before the compile ended is the old script's, dropped with it.
        const Watchdog watchdog ("the compile's end", 60);

        while (! compiled.load())
            pumpMessages();

        settleTheRoad (p);
    }

    settleTheRoad (p);

    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.6, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) p.global ("knob"), 0.6, 1.0e-6) << "the knob's last callback";
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Follower")->getValue(), 0.4, 1.0e-6) << "the follower";
    EXPECT_NEAR ((double) p.global ("follower"), 0.4, 1.0e-6) << "the follower's last callback";

    // A report made on the road waits for the message thread's next tick.
    knob.deliverPendingReport();
    follower.deliverPendingReport();
    pumpMessages();
    const auto all = ear.taken();
    EXPECT_EQ (told (HostEar::of (all, follower.getParameterIndex())), "begin, change 0.400, end") << "what the host heard of the follower";
    if (andTheKnobsOwnReport)
        EXPECT_EQ (told (HostEar::of (all, knob.getParameterIndex())), c.hostMade ? juce::String() : juce::String ("begin, change 0.600, end"))
            << "what the host heard of the knob";
    EXPECT_NEAR (follower.getValue(), 0.4, 1.0e-6) << "the follower's host parameter";
    p.plugin->removeListener (&ear);
}
} // namespace

// The host's automation inside its process call moves the knob while the
// script lock is taken, so its callback waits (parked), and a compile is
// asked before it ran, which drops it where it meets it parked.
TEST (AFollowerOfAKeptMove, IsToldToTheHostWhereACompileIsAskedBeforeTheKnobsParkedCallbackRan)
{
    expectTheFollowerToldAfterACompileAskedBehindAMove (
        { "the host's automation inside its process call, parked while the script lock is taken", true,
          [] (FacePlugin& p, ScriptedControlAudioParameter& knob)
          {
              const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

              std::thread ([&knob]
              {
                  const ScopedHostAudioCallback inTheProcessCall;
                  const ScopedAllocationCounter counter;
                  knob.setValue (0.6f);
                  EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "heap calls on the audio thread";
              }).join();
          } });
}

// The user drags the knob while the road is busy, its callback queued there,
// and a compile is asked behind it, which drops that callback with the old
// script's tasks: the restore's set of the follower's own value from before
// comes after the knob's, whose callback moved it.
TEST (AFollowerOfAKeptMove, IsToldToTheHostWhereACompileIsAskedBehindTheKnobsQueuedCallback)
{
    expectTheFollowerToldAfterACompileAskedBehindAMove (
        { "the user's drag, its callback queued on the busy road", false, [] (FacePlugin& p, ScriptedControlAudioParameter&)
          {
              p.faceComponent<juce::Slider> ("Knob").setValue (0.6, juce::sendNotificationSync);
          } });
}

// The script's own change in a note's callback on the audio thread moves the
// knob and asks for its callback, which waits for the message thread's tick,
// and a compile is asked before the tick came, which lets go of it.
const MoveBeforeACompile aChangeWhoseTickIsToCome { "the script's own change on the audio thread, its tick still to come", false,
                                                    [] (FacePlugin& p, ScriptedControlAudioParameter&)
                                                    {
                                                        p.plugin->getGlobalVariableObject()->setProperty ("noteValue", 0.6);
                                                        p.noteOnAudioThread (60);
                                                    } };

TEST (AFollowerOfAKeptMove, IsToldToTheHostWhereACompileIsAskedBeforeTheKnobsChangedTick)
{
    expectTheFollowerToldAfterACompileAskedBehindAMove (aChangeWhoseTickIsToCome, false);
}

// And the host hears the knob's own change once, as an edit of the plug-in's.
TEST (AFollowerOfAKeptMove, IsToldToTheHostWhereACompileIsAskedBeforeTheKnobsChangedTickAndSoIsTheKnob)
{
    expectTheFollowerToldAfterACompileAskedBehindAMove (aChangeWhoseTickIsToCome);
}

} // namespace taiv::test
