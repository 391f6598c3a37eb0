// While a task that sets the knob waits on the busy road (a preset's load, a
// key switch's, a host's restore inside its audio callback or on its
// thread) or a compile is held in its run, the user drags the knob and the
// host sets it, one after the other: the later of the two holds on the knob, in the script's last
// callback and for the host, and the host is never told its own value back.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/Watchdog.h"

namespace taiv::test::theLaterOfTwoMovesDuringATask
{
namespace
{
/** A move of the knob to a value, by the user or by the host (which then
    holds it). */
struct Move
{
    const char* name;
    float value;
    std::function<void (FacePlugin&, HostCopy&, float)> move;
};

Move theUsersDrag()
{
    return { "the user's drag", 0.40f, [] (FacePlugin& p, HostCopy&, float v)
             {
                 p.faceComponent<juce::Slider> ("Knob").setValue (v, juce::sendNotificationSync);
             } };
}

std::vector<Move> theHostsMoves()
{
    return {
        { "the host on a host thread", 0.71f, [] (FacePlugin&, HostCopy& host, float v)
          {
              std::thread ([&host, v] { host.set (0, v); }).join();
          } },
        { "the host's automation inside its process call", 0.73f, [] (FacePlugin&, HostCopy& host, float v)
          {
              std::thread ([&host, v]
              {
                  const ScopedHostAudioCallback inTheProcessCall;
                  host.set (0, v);
              }).join();
          } },
        { "the host on the message thread", 0.75f, [] (FacePlugin&, HostCopy& host, float v) { host.set (0, v); } },
    };
}

/** What the moves are made beside: a task that sets the knob waiting on the
    busy road, or a compile held in its run while the host plays. */
struct Beside
{
    const char* name;
    std::function<void (FacePlugin&, const juce::ValueTree& preset, const juce::ValueTree& state, const std::function<void()>& meanwhile)> run;
};

std::vector<Beside> tasksAndACompile()
{
    std::vector<Beside> all;

    for (const auto& task : valueTasks())
        all.push_back ({ task.name, [task] (FacePlugin& p, const juce::ValueTree& preset, const juce::ValueTree& state,
                                           const std::function<void()>& meanwhile)
                         { aroundATaskOnABusyRoad (p, task, preset, state, [] {}, meanwhile); } });

    all.push_back ({ "a compile held in its run", [] (FacePlugin& p, const juce::ValueTree&, const juce::ValueTree&,
                                                      const std::function<void()>& meanwhile)
                     {
                         const CompileHeldUntilMoved hold (p);

                         {
                             PlayingHost host (p);
                             p.script().compileScript();
                             {
                                 const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
                                 hold.compiling->get_future().wait();
                             }
                             meanwhile();
                             hold.moved->set_value();
                         }

                         settleTheRoad (p);
                     } });
    return all;
}

void expectTheLaterToHold (const Beside& task, const Move& first, const Move& second)
{
    SCOPED_TRACE (juce::String (task.name) + ": " + first.name + " to " + juce::String (first.value, 2) + ", then " + second.name + " to "
                  + juce::String (second.value, 2));
    FacePlugin p (FacePlugin::knobFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, 0.11f);
    const auto preset = presetWithTheKnobAt (p, 0.56);
    const auto state = stateWithTheKnobAt (p, 0.58);
    HostCopy host (p, { "Knob" });
    HostEar ear;
    p.plugin->addListener (&ear);

    task.run (p, preset, state, [&]
    {
        first.move (p, host, first.value);
        second.move (p, host, second.value);
    });

    settle (p, host);
    const auto calls = heardOfTheKnob (p, ear);
    p.plugin->removeListener (&ear);

    juce::String heard, toldBack;

    for (const auto& c : calls)
    {
        heard << c.what << " " << juce::String (c.value, 2) << ", ";

        if (c.what == "change" && isAHostValue (c.value))
            toldBack << juce::String (c.value, 2) << " ";
    }

    EXPECT_NEAR (p.knobOnTheFace(), second.value, 1.0e-6) << "the knob; the host heard: " << heard;
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), second.value, 1.0e-6) << "the script's last callback; the host heard: " << heard;
    EXPECT_NEAR (host.held[0].load(), second.value, 1.0e-6) << "what the host holds; it heard: " << heard;
    EXPECT_NEAR (knobParameterOf (p).getValue(), second.value, 1.0e-6) << "the host's read";
    EXPECT_TRUE (toldBack.isEmpty()) << "the host was told its own values back: " << toldBack << "; it heard: " << heard;
}
} // namespace

// The user's drag, then the host's value.
TEST (TheLaterOfTwoMovesDuringATask, HoldsWhereTheHostMovesAfterTheDrag)
{
    for (const auto& task : tasksAndACompile())
        for (const auto& host : theHostsMoves())
            expectTheLaterToHold (task, theUsersDrag(), host);
}

// The host's value, then the user's drag.
TEST (TheLaterOfTwoMovesDuringATask, HoldsWhereTheUserDragsAfterTheHost)
{
    for (const auto& task : tasksAndACompile())
        for (const auto& host : theHostsMoves())
            expectTheLaterToHold (task, host, theUsersDrag());
}

// The user drags the knob away and back to the value it holds (0.11) while
// the task waits: the task's value is set first, and then the drag's, whose
// callback the script gets last.
TEST (TheLaterOfTwoMovesDuringATask, HoldsWhereTheUserDragsBackToTheValueTheKnobHolds)
{
    auto away = theUsersDrag();
    auto back = theUsersDrag();
    back.value = 0.11f;

    for (const auto& task : tasksAndACompile())
        expectTheLaterToHold (task, away, back);
}

} // namespace taiv::test::theLaterOfTwoMovesDuringATask
