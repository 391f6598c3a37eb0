// The user drags the knob while the audio plays and the road is busy, so
// each drag's callback waits there; the host may set the knob meanwhile. The
// value asked last holds on the knob, in the script's last callback and for
// the host; a drag's callback is never lost while no newer value's ran,
// and none runs after a newer value's, whatever the knob holds: the
// callbacks the script gets come in the order their values were asked.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::theUsersDragsWhileTheRoadIsBusy
{
namespace
{
/** The values the script's callbacks got, in order, forgotten after. */
juce::StringArray takeTheLog (FacePlugin& p)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    juce::StringArray log;
    log.addTokens (p.plugin->getGlobalVariableObject()->getProperty ("log").toString(), ";", {});
    log.removeEmptyStrings();
    p.plugin->getGlobalVariableObject()->setProperty ("log", "");
    return log;
}

juce::String entryOf (int value) { return "k" + juce::String (value) + ".0"; }

/** Whether the log is the asked values in the order asked, some left out. */
bool isInTheOrderAsked (const juce::StringArray& log, const std::vector<int>& asked)
{
    size_t next = 0;

    for (const auto& entry : log)
    {
        while (next < asked.size() && entryOf (asked[next]) != entry)
            ++next;

        if (next == asked.size())
            return false;

        ++next;
    }

    return true;
}

/** How the host sets the knob, at once as it asks. */
struct HostMove
{
    const char* name;
    std::function<void (FacePlugin&, float)> move;
};

std::vector<HostMove> hostMoves()
{
    return {
        { "the host on a host thread", [] (FacePlugin& p, float v)
          {
              std::thread ([&p, v] { knobParameterOf (p).setValue (v); }).join();
          } },
        { "the host's automation inside its process call", [] (FacePlugin& p, float v)
          {
              std::thread ([&p, v]
              {
                  const ScopedHostAudioCallback inTheProcessCall;
                  knobParameterOf (p).setValue (v);
              }).join();
          } },
        { "the host on the message thread", [] (FacePlugin& p, float v) { knobParameterOf (p).setValue (v); } },
    };
}

struct Outcome
{
    juce::StringArray log;
    double knob, lastCallback, hostHolds;
};

/** The face shown and played once, the knob at 10 and the host's copy of
    it; while the host plays and a `Holder` holds the road, the moves; then
    the road is let go and runs out. */
template <typename Holder, typename Moves>
Outcome whileTheRoadIsHeld (Moves&& moves, const FacePlugin::Callbacks& face = loggingKnobFace())
{
    FacePlugin p (face);
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, 0.1f);
    HostCopy copy (p, { "Knob" });
    takeTheLog (p);

    {
        PlayingHost playing (p);
        Holder held (p);
        moves (p, copy);
        held.release();
        settleTheRoad (p);
    }

    settleTheRoad (p);
    settle (p, copy);

    return { takeTheLog (p), p.knobOnTheFace(), (double) scriptGlobal (p, "knob"), copy.held[0].load() * 100.0 };
}

/** While the road is busy the user drags the knob to each value in turn,
    and the host then sets its own where given. */
Outcome dragsOnABusyRoad (const std::vector<int>& drags, const HostMove* host, int hostsValue)
{
    return whileTheRoadIsHeld<BusyRoad> ([&] (FacePlugin& p, HostCopy& copy)
    {
        for (const auto v : drags)
            p.faceComponent<juce::Slider> ("Knob").setValue ((double) v, juce::sendNotificationSync);

        if (host != nullptr)
        {
            copy.held[0].store ((float) hostsValue * 0.01f);
            host->move (p, (float) hostsValue * 0.01f);
        }
    });
}

void expectTheLastValueEverywhere (const Outcome& o, const std::vector<int>& asked)
{
    const auto last = asked.back();
    const auto all = o.log.joinIntoString (";");
    EXPECT_NEAR (o.knob, last, 1.0e-4) << "the knob; the callbacks: " << all;
    EXPECT_NEAR (o.lastCallback, last, 1.0e-4) << "the script's last callback; the callbacks: " << all;
    EXPECT_NEAR (o.hostHolds, last, 1.0e-4) << "what the host holds; the callbacks: " << all;
    EXPECT_EQ (o.log[o.log.size() - 1], entryOf (last)) << "the last callback: " << all;
    EXPECT_TRUE (isInTheOrderAsked (o.log, asked)) << "the callbacks, in the order their values were asked ("
                                                   << juce::String (asked.size()) << " asked): " << all;
}
} // namespace

// Two drags, three that come back to the first value, and two to one value
// the slider takes once: the last holds, and the callbacks keep the order.
TEST (TheUsersDragsWhileTheRoadIsBusy, TheLastHoldsAndTheCallbacksKeepTheirOrder)
{
    for (const auto& drags : std::vector<std::vector<int>> { { 40, 60 }, { 40, 60, 40 }, { 40, 60, 60 }, { 60 } })
    {
        SCOPED_TRACE (juce::String (drags.size()) + " drags, the last to " + juce::String (drags.back()));
        expectTheLastValueEverywhere (dragsOnABusyRoad (drags, nullptr, 0), drags);
    }
}

// The host sets a value of its own after the drags, whose callbacks wait:
// its value holds and its callback is the script's last.
TEST (TheUsersDragsWhileTheRoadIsBusy, AHostsValueAfterThemHoldsAndItsCallbackIsTheLast)
{
    for (const auto& host : hostMoves())
    {
        SCOPED_TRACE (host.name);
        expectTheLastValueEverywhere (dragsOnABusyRoad ({ 40, 60 }, &host, 71), { 40, 60, 71 });
    }
}

// The host's value, set at once on its thread or inside its process call
// while the drags' callbacks (to 40, then 60) wait, is the first drag's: the
// script gets its callback at once, and the drags' callbacks, asked before
// it, run no more, though the knob holds the first drag's value again.
TEST (TheUsersDragsWhileTheRoadIsBusy, AHostsValueOfAnEarlierDragRunsTheLastCallback)
{
    for (const auto& host : hostMoves())
    {
        if (juce::String (host.name).contains ("message thread"))
            continue;

        SCOPED_TRACE (host.name);
        const auto o = dragsOnABusyRoad ({ 40, 60 }, &host, 40);
        expectTheLastValueEverywhere (o, { 40, 60, 40 });
        EXPECT_EQ (o.log.joinIntoString (";"), entryOf (40)) << "the callbacks after the host's, which ran at once";
    }
}

// The host's first value (40) waits for the road: its automation inside its
// process call finds the script lock taken and parks its callback, or it
// sets the knob on the message thread, which queues its callback on the busy
// road. Before the road runs it, the host sets 60 and then 40 again at once
// on a thread of its own, whose callbacks run there: the waiting callback,
// asked before both, runs no more, though the knob holds its value again.
TEST (TheUsersDragsWhileTheRoadIsBusy, AWaitingCallbackOvertakenByTheHostsValuesThatRanRunsNoMore)
{
    const std::vector<HostMove> firstValues {
        { "the host's automation inside its process call, parked behind the script lock", [] (FacePlugin& p, float v)
          {
              const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

              std::thread ([&p, v]
              {
                  const ScopedHostAudioCallback inTheProcessCall;
                  knobParameterOf (p).setValue (v);
              }).join();
          } },
        { "the host on the message thread, queued on the busy road", [] (FacePlugin& p, float v) { knobParameterOf (p).setValue (v); } },
    };

    for (const auto& first : firstValues)
    {
        SCOPED_TRACE (first.name);

        const auto o = whileTheRoadIsHeld<BusyRoad> ([&first] (FacePlugin& p, HostCopy& copy)
        {
            copy.held[0].store (0.4f);
            first.move (p, 0.4f);

            for (const auto v : { 0.6f, 0.4f })
                std::thread ([&copy, v] { copy.set (0, v); }).join();
        });

        expectTheLastValueEverywhere (o, { 40, 60, 40 });
        EXPECT_EQ (o.log.joinIntoString (";"), entryOf (60) + ";" + entryOf (40)) << "the callbacks";
    }
}

// The script's own change in a note's callback on the audio thread (to 40),
// whose callback its tick asks for on the message thread; before the tick
// comes the host sets its values at once on a thread of its own, whose
// callbacks run there: the tick's callback, queued on the busy road with
// what the knob holds then, would tell the script again the host's last
// value, asked after the change, and runs no more.
TEST (TheUsersDragsWhileTheRoadIsBusy, AScriptsChangeOvertakenBeforeItsTickByTheHostsValuesThatRanRunsNoMore)
{
    auto face = loggingKnobFace();
    face.push_back ({ JMP::onNoteOn, "function onNoteOn()\n{\n    Knob.setValue(Globals.noteValue);\n    Knob.changed();\n}\n" });

    for (const auto& hosts : std::vector<std::vector<int>> { { 60 }, { 60, 40 } })
    {
        std::vector<int> asked { 40 };
        juce::StringArray heard;

        for (const auto v : hosts)
        {
            asked.push_back (v);
            heard.add (entryOf (v));
        }

        SCOPED_TRACE ("the host's values after the change: " + heard.joinIntoString (";"));

        const auto o = whileTheRoadIsHeld<BusyRoad> ([&hosts] (FacePlugin& p, HostCopy& copy)
        {
            p.plugin->getGlobalVariableObject()->setProperty ("noteValue", 40);
            p.noteOnAudioThread (60);

            for (const auto v : hosts)
                std::thread ([&copy, v] { copy.set (0, (float) v * 0.01f); }).join();

            p.content().getUpdateDispatcher().timerCallback();
        }, face);

        expectTheLastValueEverywhere (o, asked);
        EXPECT_EQ (o.log.joinIntoString (";"), heard.joinIntoString (";")) << "the callbacks";
    }
}

namespace
{
// 0 until the drag's set comes, 1 while held, 2 once let go.
std::atomic<int> dragHeld { 0 };

void holdTheDragBeforeTheKnobTakesIt (int, float value)
{
    if (value != 40.0f || ! juce::MessageManager::getInstance()->isThisTheMessageThread() || dragHeld.load() != 0)
        return;

    dragHeld.store (1);
    const Watchdog watchdog ("the host's later value while the drag is held", 60);

    while (dragHeld.load() != 2)
        std::this_thread::yield();
}
} // namespace

// The user's drag to 40 is held on the message thread after its place in the
// order is taken and before the knob takes it; meanwhile the host sets 60 at
// once on a thread of its own, asked later, whose callback runs there. Let
// go, the drag's value gives way to the host's, later one: the knob, the
// script's last callback and the host hold 60, and the drag's callback, on
// the busy road, runs no more.
TEST (TheUsersDragsWhileTheRoadIsBusy, ADragOvertakenBeforeTheKnobTookItGivesWayToTheHostsLaterValue)
{
    const auto o = whileTheRoadIsHeld<BusyRoad> ([] (FacePlugin& p, HostCopy& copy)
    {
        dragHeld.store (0);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdTheDragBeforeTheKnobTakesIt);
        const juce::ScopeGuard unhooked { [] { ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr); } };

        std::thread host ([&copy]
        {
            {
                const Watchdog watchdog ("the drag held before the knob takes it", 60);

                while (dragHeld.load() != 1)
                    std::this_thread::yield();
            }

            copy.set (0, 0.6f);
            dragHeld.store (2);
        });

        p.faceComponent<juce::Slider> ("Knob").setValue (40.0, juce::sendNotificationSync);
        host.join();
    });

    expectTheLastValueEverywhere (o, { 40, 60 });
    EXPECT_EQ (o.log.joinIntoString (";"), entryOf (60)) << "the callbacks";
}

namespace
{
/** A road task that holds the script lock until released: the host's
    automation inside its process call finds it taken and parks its callback. */
struct ScriptLockHeldOnTheRoad
{
    explicit ScriptLockHeldOnTheRoad (FacePlugin& p) : plugin (p)
    {
        auto started = std::make_shared<std::promise<void>>();
        auto runs = started->get_future();
        p.plugin->getJavascriptThreadPool().postToRoad ([&p, started, ends = ends]
        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            started->set_value();
            ends.wait();
        }, false);
        runs.wait();
    }

    ~ScriptLockHeldOnTheRoad() { release(); }

    void release()
    {
        if (! std::exchange (released, true))
            releaseNow.set_value();
    }

    FacePlugin& plugin;
    std::promise<void> releaseNow;
    std::shared_future<void> ends { releaseNow.get_future().share() };
    bool released = false;
};

/** While the audio plays and the road holds the script lock, the moves in
    turn (a drag to its value, or the host's automation inside its process
    call, whose callback parks); then the road runs out. */
Outcome movesBesideTheHeldLock (const std::vector<std::pair<bool, int>>& movesByTheHost)
{
    return whileTheRoadIsHeld<ScriptLockHeldOnTheRoad> ([&] (FacePlugin& p, HostCopy& copy)
    {
        for (const auto& [byTheHost, value] : movesByTheHost)
        {
            if (byTheHost)
            {
                std::thread ([&copy, value = value]
                {
                    const ScopedHostAudioCallback inTheProcessCall;
                    copy.set (0, (float) value * 0.01f);
                }).join();
            }
            else
            {
                p.faceComponent<juce::Slider> ("Knob").setValue ((double) value, juce::sendNotificationSync);
            }
        }
    });
}
} // namespace

// The host's automation inside its process call finds the script lock held
// on the road and parks its callback; the user drags before it or after it:
// the later value holds, and the callbacks keep the order their values were
// asked in.
TEST (TheUsersDragsWhileTheRoadIsBusy, AnAutomationParkedBehindTheScriptLockAndADragTheLaterHolds)
{
    for (const auto& moves : std::vector<std::vector<std::pair<bool, int>>> { { { true, 73 }, { false, 40 } },
                                                                             { { false, 40 }, { true, 73 } },
                                                                             { { true, 73 }, { false, 40 }, { true, 77 } } })
    {
        std::vector<int> asked;
        juce::String trace;

        for (const auto& [byTheHost, value] : moves)
        {
            asked.push_back (value);
            trace << (byTheHost ? "automation to " : "drag to ") << value << ", ";
        }

        SCOPED_TRACE (trace);
        expectTheLastValueEverywhere (movesBesideTheHeldLock (moves), asked);
    }
}

} // namespace taiv::test::theUsersDragsWhileTheRoadIsBusy
