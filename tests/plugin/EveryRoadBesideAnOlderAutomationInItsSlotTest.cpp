// The host plays. Its automation of B inside its process call hands 0.99
// over, held once stamped; its restore on another thread is asked after it,
// held at its set of A while the automation finds it on its way, and ends.
// The automation then takes B's slot and is held there, still counted on
// its way, before it sees the restore ended and gives way. In that window
// the host sets B on two of its threads, one stamped before the other and
// ending before it or after it (held once stamped, or as its knob is about
// to take it), the script sets B and C after them (with changed() or
// setValue() alone), and the host reads B. Beside them, every road at once
// around the same window: the host's sets on two threads with its reads and
// read backs, the script's sets with and without changed(), the user's
// drags, the host's saves and a new task asked. Once idle every knob agrees,
// the value asked last holds, and the host is told none of its own values.
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tests/plugin/AHostsValueHeldOnItsWay.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace taiv::test::everyRoadBesideAnOlderAutomationInItsSlot
{
using namespace aHostsValueHeldOnItsWay;

namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

/** Where the host's earlier set of its two is held until its later one ended. */
enum class EarlierSetHeld { notAtAll, onceStamped, asTheKnobIsAboutToTakeIt };

const char* nameOf (EarlierSetHeld h)
{
    switch (h)
    {
        case EarlierSetHeld::notAtAll:                 return "the earlier set ending before the later one is stamped";
        case EarlierSetHeld::onceStamped:              return "the earlier set held once stamped until the later one ended";
        case EarlierSetHeld::asTheKnobIsAboutToTakeIt:
        default:                                       return "the earlier set held as the knob is about to take it until the later one ended";
    }
}

/** The host sets B on two of its threads, the earlier value stamped before
    the later one and, where held, ending after it; returns once both ended. */
void theHostsTwoSetsOfB (HostCopy& host, int indexOfB, float earlier, float later, EarlierSetHeld held, std::atomic<size_t>& heapCalls)
{
    std::optional<OnceStamped> earlierStamped;
    std::optional<ASetHeldBeforeTheComponentTakesIt> earlierAboutToBeTaken;

    if (held == EarlierSetHeld::onceStamped)
        earlierStamped.emplace (*host.parameters[1], earlier, true);
    else if (held == EarlierSetHeld::asTheKnobIsAboutToTakeIt)
        earlierAboutToBeTaken.emplace (indexOfB, earlier);

    auto earlierSet = theHostsSet (host, 1, earlier, false, heapCalls);

    if (earlierStamped.has_value())
        earlierStamped->waitUntilStamped (false);
    else if (earlierAboutToBeTaken.has_value())
        earlierAboutToBeTaken->waitUntilHeld ("the host's earlier set as the knob is about to take it");
    else
        joined (earlierSet, "the host's earlier set");

    auto laterSet = theHostsSet (host, 1, later, false, heapCalls);
    joined (laterSet, "the host's later set");

    if (earlierStamped.has_value())
        earlierStamped->letGo();

    if (earlierAboutToBeTaken.has_value())
        earlierAboutToBeTaken->letGo();

    if (earlierSet.joinable())
        joined (earlierSet, "the host's earlier set");
}

/** Until the flag is set, the message thread pumped meanwhile where told. */
void untilSet (const std::atomic<bool>& flag, const char* what, bool pumping)
{
    const Watchdog watchdog (what, 120);

    while (! flag.load())
    {
        if (pumping)
            pumpMessages();

        std::this_thread::yield();
    }
}

/** The face settled, the host playing, its automation of B held in B's slot
    after its restore ended; what the tests of that window share. */
struct AnAutomationHeldInItsSlot
{
    explicit AnAutomationHeldInItsSlot (int round)
        : task (face.roundsTask (round)),
          indexOfA (face.p.content().getComponentWithName ("A")->getIndexInContent()),
          indexOfB (face.p.content().getComponentWithName ("B")->getIndexInContent())
    {
    }

    /** Until the automation holds B's slot, its restore ended and returned. */
    void holdTheAutomationInItsSlot()
    {
        auto& p = face.p;
        playing.emplace (p);
        stamped.emplace (*face.host.parameters[1], heldValue, true);
        automation = theHostsSet (face.host, 1, heldValue, true, heapCalls);
        stamped->waitUntilStamped();

        {
            const ASetHeldBeforeTheComponentTakesIt taskHeld (indexOfA, (float) task.values[0]);
            std::thread restoring ([&p, this] { p.plugin->setStateInformation (task.block.getData(), (int) task.block.getSize()); });
            taskHeld.waitUntilHeld ("the restore's set of A");

            const AKeptValueHeldAsItIsSet automationHeld (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTakesItsSlot);
            stamped->letGo();
            automationHeld.waitUntilHeld ("the host's automation as it takes its slot");
            taskHeld.letGo();
            joined (restoring, "the restore");
            face.host.readBack();

            tookItsSlot.emplace (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTookItsSlot);
            automationHeld.letGo();
            tookItsSlot->waitUntilHeld ("the host's automation once it took its slot");
        }

        // Its hold is let go: another hand-over may be held once stamped.
        stamped.reset();
    }

    /** The automation let go: it sees the restore ended and gives way. */
    void letTheAutomationGo()
    {
        tookItsSlot.reset();
        joined (automation, "the host's automation");
        playing.reset();
    }

    SettledBurstFace face;
    const TheRoundsTask task;
    const int indexOfA, indexOfB;
    std::atomic<size_t> heapCalls { 0 };
    std::optional<PlayingHost> playing;
    std::optional<OnceStamped> stamped;
    std::thread automation;
    std::optional<AKeptValueHeldAsItIsSetOfKind<1>> tookItsSlot;
};
} // namespace

// The host's two sets of B on two of its threads (0.07 stamped before
// 0.13), the earlier one ending before the later is stamped, or held once
// stamped or as the knob is about to take it until the later one ended (it
// gives way then, and is counted off last), beside the older automation
// still counted in B's slot; then the script sets B to 0.18 and C to 0.36,
// with changed() or setValue() alone, or sets nothing. A read of B in that
// window gives what the knob holds, the script's 0.18 (never the host's
// 0.13 it handed over before) or, with no script's set, the host's later
// 0.13 (never the earlier 0.07, which gives way to it); once idle every
// knob agrees on that, and the host hears none of its own values back.
TEST (TheHostsSetsOnTwoThreadsBesideAnOlderAutomationInItsSlot, LeaveTheHostReadingWhatTheKnobHolds)
{
    constexpr float earlier = 0.07f, later = 0.13f, scriptsB = 0.18f, scriptsC = 0.36f;
    enum class ScriptsSet { withChanged, alone, none };

    for (const auto held : { EarlierSetHeld::notAtAll, EarlierSetHeld::onceStamped, EarlierSetHeld::asTheKnobIsAboutToTakeIt })
        for (const auto scriptsSet : { ScriptsSet::withChanged, ScriptsSet::alone, ScriptsSet::none })
        {
            SCOPED_TRACE (std::string (nameOf (held))
                          + (scriptsSet == ScriptsSet::withChanged ? ", the script's set with changed()"
                             : scriptsSet == ScriptsSet::alone     ? ", the script's set with setValue() alone"
                                                                   : ", no script's set"));
            AnAutomationHeldInItsSlot window (56);
            auto& p = window.face.p;
            auto& host = window.face.host;
            HostEar ear;
            const Listening listening (*p.plugin, ear);
            auto expected = window.task.values;
            expected[1] = scriptsSet == ScriptsSet::none ? later : scriptsB;
            expected[2] = scriptsSet == ScriptsSet::none ? expected[2] : scriptsC;
            juce::var callbackOfBBefore, callbackOfCBefore;

            window.holdTheAutomationInItsSlot();

            theHostsTwoSetsOfB (host, window.indexOfB, earlier, later, held, window.heapCalls);
            callbackOfBBefore = scriptGlobal (p, "B");
            callbackOfCBefore = scriptGlobal (p, "C");

            if (scriptsSet != ScriptsSet::none)
                theScriptsSetsOfBAndC (p, scriptsB, scriptsC, scriptsSet == ScriptsSet::withChanged);

            EXPECT_NEAR ((double) host.parameters[1]->getValue(), expected[1], 1.0e-5) << "B read while the automation is held";
            host.readBack();
            pumpMessages();
            host.parameters[1]->deliverPendingReport();

            window.letTheAutomationGo();
            untilTheRoadIsIdle (p, host, "the script's set", trafficKnobs());
            EXPECT_EQ (window.heapCalls.load(), 0u) << "heap calls inside the process call";

            if (scriptsSet != ScriptsSet::alone)
            {
                expectEveryTrafficKnobAgrees (p, host);
            }
            else
            {
                expectEveryTrafficKnobAgrees (p, host, { "B", "C" });
                EXPECT_EQ (scriptGlobal (p, "B"), callbackOfBBefore) << "B's last callback, none asked by the script's set";
                EXPECT_EQ (scriptGlobal (p, "C"), callbackOfCBefore) << "C's last callback, none asked by the script's set";
            }

            expectTheKnobsOnTheFaceAt (p, expected, "the value asked last");
            expectNothingOfItsOwnTold (host, ear, { "B" });
        }
}

// The user drags B to 0.74 on the face beside the older automation still
// counted in B's slot: the drag holds on the knob and, once the automation
// gave way, in the record of the value asked last, the word a learned
// controller of B is compared with.
TEST (TheUsersDragBesideAnOlderAutomationInItsSlot, LeavesTheRecordAtWhatTheKnobHolds)
{
    constexpr float dragged = 0.74f;
    AnAutomationHeldInItsSlot window (56);
    auto& p = window.face.p;
    auto& host = window.face.host;

    window.holdTheAutomationInItsSlot();

    if (auto* slider = onTheFace<juce::Slider> (p, "B"))
        slider->setValue (dragged, juce::sendNotificationSync);
    else
        ADD_FAILURE() << "no knob B on the live face";

    pumpMessages();
    window.letTheAutomationGo();
    untilTheRoadIsIdle (p, host, "the drag", trafficKnobs());
    EXPECT_EQ (window.heapCalls.load(), 0u) << "heap calls inside the process call";

    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    const auto& knob = p.component<ScriptingApi::Content::ScriptComponent> ("B");
    EXPECT_NEAR ((double) knob.getValue(), (double) dragged, 1.0e-5) << "the drag, asked last";

    const auto recorded = p.script().getRecordedValueAskedLast (window.indexOfB);
    ASSERT_TRUE (recorded.has_value()) << "no record of the value asked last";
    EXPECT_NEAR ((double) *recorded, (double) dragged, 1.0e-5) << "the record of the value asked last";
}

namespace
{
enum class LastWord { theHostsSetOnItsThread, theHostsTwoSetsEndingInTurn, theHostsTwoSetsTheEarlierEndingLast, theUsersDrag,
                      theScriptsSetWithChanged, theScriptsSetAlone };

const char* nameOf (LastWord w)
{
    switch (w)
    {
        case LastWord::theHostsSetOnItsThread:              return "the host's set on its thread";
        case LastWord::theHostsTwoSetsEndingInTurn:         return "the host's sets on two threads, ending in turn";
        case LastWord::theHostsTwoSetsTheEarlierEndingLast: return "the host's sets on two threads, the earlier ending last";
        case LastWord::theUsersDrag:                        return "the user's drag";
        case LastWord::theScriptsSetWithChanged:            return "the script's set with changed()";
        case LastWord::theScriptsSetAlone:
        default:                                            return "the script's set with setValue() alone";
    }
}

bool near (double a, double b)
{
    return std::abs (a - b) < 1.0e-5;
}
} // namespace

// The host plays; its automation of B waits in B's slot after its restore
// ended, still counted on its way, while every road touches B at once: the
// host's sets on two of its threads (one reading every parameter back
// between its sets, the other reading B), the script's sets of B and C on
// the road (with changed() or setValue() alone), the user's drags on the
// face, the host's saves, and in some rounds a preset picked (a new task
// that sets control values). Once they ended, still in that window, one
// road has the last word on B, and the host reads B and every parameter
// back. The read gives the last word's value; once the road went idle,
// every knob agrees on the component, the live face, the host's parameter,
// what the host holds, the script's last callback (but for a set without
// it) and the next save, B holds the last word's value, C the last the
// script or the pick asked, and the host hears none of its own values back.
TEST (EveryRoadBesideAnOlderAutomationInItsSlot, HoldsTheValueAskedLastEverywhere)
{
    constexpr int rounds = 36;

    for (int r = 0; r < rounds; ++r)
    {
        auto draw = roundsRandom (4100 + r);
        const auto lastWord = (LastWord) (r % 6);
        const auto pick = (r / 6) % 2 == 1;
        const auto hostsSets = draw.nextInt (3), othersSets = draw.nextInt (3), drags = draw.nextInt (3), scriptSets = draw.nextInt (3),
                   saves = 1 + draw.nextInt (2);

        SCOPED_TRACE ("round " + std::to_string (r) + ", " + std::to_string (hostsSets) + "+" + std::to_string (othersSets)
                      + " host sets, " + std::to_string (drags) + " drags, " + std::to_string (scriptSets) + " script sets"
                      + (pick ? ", a preset picked" : "") + ", the last word " + nameOf (lastWord));

        AnAutomationHeldInItsSlot window (70 + r);
        auto& p = window.face.p;
        auto& host = window.face.host;
        const auto& t = window.task;
        HostEar ear;
        const Listening listening (*p.plugin, ear);
        RoundsValues values (5100 + r, { t.values[0], t.values[1], t.values[2], 0.20, 0.42, 0.64, 0.10, 0.32, 0.54 });

        // Every value drawn on the message thread, before the roads go.
        std::vector<float> hostsBs, othersBs, dragBs, scriptsBs, scriptsCs;
        std::vector<bool> readsBack, scriptsAlone;

        for (int i = 0; i < hostsSets; ++i)
        {
            hostsBs.push_back (values.host());
            readsBack.push_back (draw.nextBool());
        }

        for (int i = 0; i < othersSets; ++i)
            othersBs.push_back (values.host());

        for (int i = 0; i < drags; ++i)
            dragBs.push_back (values.plugIn());

        for (int i = 0; i < scriptSets; ++i)
        {
            scriptsBs.push_back (values.plugIn());
            scriptsCs.push_back (values.plugIn());
            scriptsAlone.push_back (draw.nextBool());
        }

        const auto lastHostsEarlier = values.host(), lastHostsLater = values.host();
        const auto lastPlugInB = values.plugIn(), lastPlugInC = values.plugIn();
        std::vector<UsersDragValue> dragged;
        float lastScriptsC = -1.0f;

        window.holdTheAutomationInItsSlot();

        {
            std::atomic<bool> go { false };
            std::atomic<int> roadsDone { 0 };
            std::vector<std::thread> roads;

            roads.emplace_back ([&]
            {
                untilSet (go, "the roads' start", false);

                for (size_t i = 0; i < hostsBs.size(); ++i)
                {
                    host.set (1, hostsBs[i]);

                    if (readsBack[i])
                        host.readBack();

                    std::this_thread::yield();
                }

                ++roadsDone;
            });

            roads.emplace_back ([&]
            {
                untilSet (go, "the roads' start", false);

                for (const auto v : othersBs)
                {
                    host.set (1, v);
                    host.parameters[1]->getValue();
                    std::this_thread::yield();
                }

                ++roadsDone;
            });

            roads.emplace_back ([&]
            {
                untilSet (go, "the roads' start", false);

                for (size_t i = 0; i < scriptsBs.size(); ++i)
                    theScriptsSetsOfBAndC (p, scriptsBs[i], scriptsCs[i], ! scriptsAlone[i]);

                ++roadsDone;
            });

            roads.emplace_back ([&]
            {
                untilSet (go, "the roads' start", false);

                for (int i = 0; i < saves; ++i)
                {
                    juce::MemoryBlock saved;
                    p.plugin->getStateInformation (saved);
                    std::this_thread::yield();
                }

                ++roadsDone;
            });

            go.store (true);

            // The user's drags and the pick, on the message thread.
            for (size_t i = 0; i < dragBs.size() || (pick && i == 0); ++i)
            {
                if (pick && i == dragBs.size() / 2)
                    EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (t.preset));

                if (i < dragBs.size())
                {
                    if (auto* slider = onTheFace<juce::Slider> (p, "B"))
                    {
                        slider->setValue (dragBs[i], juce::sendNotificationSync);
                        dragged.push_back ({ "B", dragBs[i] });
                    }
                    else
                        ADD_FAILURE() << "no knob B on the live face";
                }

                pumpMessages();
            }

            untilTheRoadsEnd (roads, roadsDone);

            // The pick ended before the last word: asked after it, and read
            // with no task on its way.
            {
                const Watchdog watchdog ("the pick's end", 120);

                while (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                {
                    pumpMessages();
                    std::this_thread::yield();
                }
            }
        }

        if (! scriptsCs.empty())
            lastScriptsC = scriptsCs.back();

        // The last word on B, asked once every other road ended, the
        // automation still in its slot.
        float lastB = lastPlugInB;

        switch (lastWord)
        {
            case LastWord::theHostsSetOnItsThread:
            {
                auto last = theHostsSet (host, 1, lastHostsLater, false, window.heapCalls);
                joined (last, "the host's last set");
                lastB = lastHostsLater;
                break;
            }

            case LastWord::theHostsTwoSetsEndingInTurn:
            case LastWord::theHostsTwoSetsTheEarlierEndingLast:
                theHostsTwoSetsOfB (host, window.indexOfB, lastHostsEarlier, lastHostsLater,
                                    lastWord == LastWord::theHostsTwoSetsEndingInTurn ? EarlierSetHeld::notAtAll : EarlierSetHeld::onceStamped,
                                    window.heapCalls);
                lastB = lastHostsLater;
                break;

            case LastWord::theUsersDrag:
                if (auto* slider = onTheFace<juce::Slider> (p, "B"))
                {
                    slider->setValue (lastPlugInB, juce::sendNotificationSync);
                    dragged.push_back ({ "B", lastPlugInB });
                }
                else
                    ADD_FAILURE() << "no knob B on the live face";

                break;

            case LastWord::theScriptsSetWithChanged:
            case LastWord::theScriptsSetAlone:
            default:
                theScriptsSetsOfBAndC (p, lastPlugInB, lastPlugInC, lastWord == LastWord::theScriptsSetWithChanged);
                lastScriptsC = lastPlugInC;
                break;
        }

        EXPECT_NEAR ((double) host.parameters[1]->getValue(), (double) lastB, 1.0e-5) << "B read while the automation is held";
        host.readBack();
        pumpMessages();

        for (auto* parameter : host.parameters)
            parameter->deliverPendingReport();

        window.letTheAutomationGo();
        untilTheRoadIsIdle (p, host, "round " + std::to_string (r), trafficKnobs());
        EXPECT_EQ (window.heapCalls.load(), 0u) << "heap calls inside the process call";

        // A knob the script set last without its callback is not judged on
        // its last callback: B where that was the last word, C where that or
        // the script's last set of it in the traffic was.
        juce::StringArray setWithoutTheirCallbacks;
        const auto lastWordIsAScriptsSet = lastWord == LastWord::theScriptsSetWithChanged || lastWord == LastWord::theScriptsSetAlone;

        if (lastWord == LastWord::theScriptsSetAlone)
            setWithoutTheirCallbacks.add ("B");

        if (lastWord == LastWord::theScriptsSetAlone || (! lastWordIsAScriptsSet && ! scriptsAlone.empty() && scriptsAlone.back()))
            setWithoutTheirCallbacks.add ("C");

        expectEveryTrafficKnobAgrees (p, host, setWithoutTheirCallbacks);
        expectNothingOfItsOwnTold (host, ear, { "B" }, dragged);

        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        const auto a = (double) p.component<FaceComponent> ("A").getValue();
        const auto b = (double) p.component<FaceComponent> ("B").getValue();
        const auto c = (double) p.component<FaceComponent> ("C").getValue();
        EXPECT_NEAR (a, t.values[0], 1.0e-5) << "A, the task's alone";
        EXPECT_NEAR (b, (double) lastB, 1.0e-5) << "B, the last word's";

        if (lastWordIsAScriptsSet)
            EXPECT_NEAR (c, (double) lastScriptsC, 1.0e-5) << "C, the last word's";
        else
            EXPECT_TRUE ((lastScriptsC >= 0.0f && near (c, lastScriptsC)) || ((pick || lastScriptsC < 0.0f) && near (c, t.values[2])))
                << "C held " << c << ", the script's last " << lastScriptsC << " or the task's " << t.values[2];
    }
}

// The script sets C to 0.98 asking for its callback, whose report to the
// host waits for the message thread's tick, then sets it to 0.04 with
// setValue() alone, and the host reads every parameter back (C's 0.04)
// before that report is told. Told after the read, the report would leave
// the host holding the older 0.98 where the knob holds 0.04, and nothing
// tells it otherwise: the host should hold what the knob holds.
TEST (AScriptsReportMadeBeforeTheHostsRead, LeavesTheHostHoldingWhatItRead)
{
    SettledBurstFace face;
    auto& p = face.p;
    auto& host = face.host;
    constexpr float reported = 0.98f, setAlone = 0.04f;

    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        auto& knob = p.component<FaceComponent> ("C");
        knob.setValue (reported);
        knob.changed();
    });

    // Its callback runs, at its tick or at once, and its report waits.
    for (int i = 0; i < 3 && ! host.parameters[2]->isReportPending(); ++i)
    {
        p.content().getUpdateDispatcher().timerCallback();
        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
        p.waitForTheScriptThread();
    }

    ASSERT_TRUE (host.parameters[2]->isReportPending()) << "C's report waiting for the message thread";

    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.component<FaceComponent> ("C").setValue (setAlone);
    });

    host.readBack();
    EXPECT_NEAR ((double) host.held[2].load(), (double) setAlone, 1.0e-5) << "C read back";

    settle (p, host);
    untilTheRoadIsIdle (p, host, "the script's sets", trafficKnobs());

    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    EXPECT_NEAR ((double) p.component<FaceComponent> ("C").getValue(), (double) setAlone, 1.0e-5) << "knob C";
    EXPECT_NEAR ((double) host.held[2].load(), (double) setAlone, 1.0e-5) << "what the host holds of C";
}

} // namespace taiv::test::everyRoadBesideAnOlderAutomationInItsSlot
