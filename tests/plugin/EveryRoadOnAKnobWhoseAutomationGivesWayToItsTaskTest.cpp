// The host plays. Its automation of B inside its process call hands 0.99
// over, held once stamped; a task that sets control values (the host's own
// restore on another thread, which reads its parameters back as it returns,
// or a preset pick) is asked after it and held at its set of A. The
// automation finds the task on its way and is held as it is about to take
// B's slot; the task is let go and ends, and the automation takes the slot
// and is held there, before it sees the task ended and gives way to it.
// Around that, every other road touches B at once, each asked after the
// task: the host's automation on its own thread, the user's drags on the
// face, the script's sets of B and C on the road, the host's saves, its
// reads of its parameters back on its one thread, and in some rounds a
// second pick of the task's preset; in some rounds one road
// has the last word, asked once the others ended, while the automation is
// still held. Once the road went idle, every knob agrees on the component,
// the live face, the host's parameter, what the host holds, the script's
// last callback and the next save, and the value asked last holds: the last
// word's, or the last of some road's that touched the knob, never the
// automation's 0.99 that gave way.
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
#include <vector>

namespace taiv::test::everyRoadOnAKnobWhoseAutomationGivesWay
{
using namespace aHostsValueHeldOnItsWay;

namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

enum class LastWord { none, theUsersDrag, theHostsSetOnItsThread, theScriptsSet };

const char* nameOf (LastWord w)
{
    switch (w)
    {
        case LastWord::none:                   return "no last word";
        case LastWord::theUsersDrag:           return "the user's drag";
        case LastWord::theHostsSetOnItsThread: return "the host's set on its thread";
        case LastWord::theScriptsSet:
        default:                               return "the script's set";
    }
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

void yieldFor (int n)
{
    for (int i = 0; i < n; ++i)
        std::this_thread::yield();
}

bool near (double a, double b)
{
    return std::abs (a - b) < 1.0e-5;
}
} // namespace

TEST (EveryRoadOnAKnobWhoseAutomationGivesWayToItsTask, HoldsTheValueAskedLastEverywhere)
{
    // Which of the host's moves, the user's drags and the script's sets
    // touch B in a round besides the saves: none, each alone, all, two.
    constexpr int rounds = 48;
    constexpr bool roadsOnB[6][3] { { false, false, false }, { true, false, false }, { false, true, false },
                                    { false, false, true },  { true, true, true },   { false, true, true } };

    for (int r = 0; r < rounds; ++r)
    {
        auto draw = roundsRandom (900 + r);
        const auto restore = r % 2 == 0;
        const auto lastWord = (LastWord) ((r / 2) % 4);
        const auto& onB = roadsOnB[(r / 8) % 6];
        const auto readBackInTheWindow = restore && draw.nextInt (4) != 0;
        const auto secondPick = restore && draw.nextInt (3) == 0;
        const auto hostMoves = onB[0] ? 1 + draw.nextInt (2) : 0, drags = onB[1] ? 1 + draw.nextInt (2) : 0,
                   scriptSets = onB[2] ? 1 + draw.nextInt (2) : 0, saves = 1 + draw.nextInt (2), reads = draw.nextInt (3);
        const auto beforeTheTasksEnd = draw.nextInt (300), beforeTheEnd = draw.nextInt (300);

        SCOPED_TRACE ("round " + std::to_string (r) + ", " + (restore ? "the host's restore" : "a preset pick")
                      + (readBackInTheWindow ? " read back in the window" : "") + (secondPick ? ", a second pick" : "") + ", "
                      + std::to_string (hostMoves) + " host moves, " + std::to_string (drags) + " drags, " + std::to_string (scriptSets)
                      + " script sets, " + nameOf (lastWord));

        SettledBurstFace face;
        auto& p = face.p;
        auto& host = face.host;

        const auto t = face.roundsTask (56 + r);
        const auto indexOfA = p.content().getComponentWithName ("A")->getIndexInContent();
        const auto indexOfB = p.content().getComponentWithName ("B")->getIndexInContent();
        RoundsValues values (1300 + r, { t.values[0], t.values[1], t.values[2], 0.20, 0.42, 0.64, 0.10, 0.32, 0.54 });
        std::atomic<size_t> heapCalls { 0 };

        // The last value each road asked of B and C; -1 where it asked none.
        std::atomic<float> lastHostsB { -1.0f }, lastDragB { -1.0f }, lastScriptsB { -1.0f }, lastScriptsC { -1.0f };
        float lastWordsB = -1.0f, lastWordsC = -1.0f;
        std::atomic<bool> restoreReturned { false }, readBackNow { ! readBackInTheWindow }, readBackDone { ! restore },
            lastWordAsked { lastWord == LastWord::none }, windowClosed { false };
        std::atomic<int> roadsDone { 0 };

        // Every value drawn on the message thread, before the roads go.
        std::vector<float> hostsBs, dragBs, scriptsBs, scriptsCs;
        std::vector<bool> readsBack;

        for (int i = 0; i < reads; ++i)
            readsBack.push_back (draw.nextBool());

        for (int i = 0; i < hostMoves; ++i)
            hostsBs.push_back (values.host());

        for (int i = 0; i < drags; ++i)
            dragBs.push_back (values.plugIn());

        for (int i = 0; i < scriptSets; ++i)
        {
            scriptsBs.push_back (values.plugIn());
            scriptsCs.push_back (values.plugIn());
        }

        const auto lastWordsHost = values.host();
        const auto lastWordsPlugIn = values.plugIn(), lastWordsCsValue = values.plugIn();

        // The host's moves of B on its one thread, each followed by a read
        // of every parameter back where drawn (what it reads it holds).
        const auto theHostsMovesAndReads = [&]
        {
            for (size_t i = 0; i < std::max (hostsBs.size(), readsBack.size()); ++i)
            {
                if (i < hostsBs.size())
                {
                    host.set (1, hostsBs[i]);
                    lastHostsB.store (hostsBs[i]);
                }

                if (i < readsBack.size() && readsBack[i])
                    host.readBack();

                std::this_thread::yield();
            }
        };

        {
            PlayingHost playing (p);
            const OnceStamped stamped (*host.parameters[1], heldValue, true);
            auto automation = theHostsSet (host, 1, heldValue, true, heapCalls);
            stamped.waitUntilStamped();

            std::optional<ASetHeldBeforeTheComponentTakesIt> taskHeld;
            taskHeld.emplace (indexOfA, (float) t.values[0]);
            std::thread restoring;

            if (restore)
            {
                // The host's one thread: its restore, its read back, then its moves of B.
                restoring = std::thread ([&]
                {
                    p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());
                    restoreReturned.store (true);
                    untilSet (readBackNow, "the word to read back", false);
                    host.readBack();
                    readBackDone.store (true);
                    theHostsMovesAndReads();
                });
            }
            else
                EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (t.preset));

            taskHeld->waitUntilHeld ("the task's set of A");

            std::optional<AKeptValueHeldAsItIsSet> automationHeld;
            automationHeld.emplace (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTakesItsSlot);
            stamped.letGo();
            automationHeld->waitUntilHeld ("the host's automation as it takes its slot");

            // The window: the task let go and ended, the automation then
            // taking its slot and held there until the last word was asked.
            std::thread window ([&]
            {
                yieldFor (beforeTheTasksEnd);
                taskHeld->letGo();

                if (restore)
                    untilSet (restoreReturned, "the restore's return", false);
                else
                {
                    const Watchdog watchdog ("the pick's end", 120);

                    while (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                        std::this_thread::yield();
                }

                const AKeptValueHeldAsItIsSetOfKind<1> tookItsSlot (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTookItsSlot);
                automationHeld->letGo();
                tookItsSlot.waitUntilHeld ("the host's automation once it took its slot");
                readBackNow.store (true);
                untilSet (readBackDone, "the host's read back", false);
                yieldFor (beforeTheEnd);
                untilSet (lastWordAsked, "the last word asked", false);
                tookItsSlot.letGo();
                windowClosed.store (true);
            });

            std::vector<std::thread> roads;

            if (! restore)
                roads.emplace_back ([&]
                {
                    theHostsMovesAndReads();
                    ++roadsDone;
                });

            roads.emplace_back ([&]
            {
                for (size_t i = 0; i < scriptsBs.size(); ++i)
                {
                    theScriptsChangesOnTheRoad (p, scriptsBs[i], scriptsCs[i], true);
                    lastScriptsB.store (scriptsBs[i]);
                    lastScriptsC.store (scriptsCs[i]);
                }

                ++roadsDone;
            });

            roads.emplace_back ([&]
            {
                for (int i = 0; i < saves; ++i)
                {
                    juce::MemoryBlock saved;
                    p.plugin->getStateInformation (saved);
                    std::this_thread::yield();
                }

                ++roadsDone;
            });

            // The user's drags and the second pick, on the message thread.
            for (size_t i = 0; i < dragBs.size() || (secondPick && i == 0); ++i)
            {
                if (secondPick && i == dragBs.size() / 2)
                    EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (t.preset));

                if (i < dragBs.size())
                {
                    if (auto* slider = onTheFace<juce::Slider> (p, "B"))
                    {
                        slider->setValue (dragBs[i], juce::sendNotificationSync);
                        lastDragB.store (dragBs[i]);
                    }
                    else
                        ADD_FAILURE() << "no knob B on the live face";
                }

                pumpMessages();
            }

            untilTheRoadsEnd (roads, roadsDone);

            if (restoring.joinable())
            {
                // Its moves of B are the host thread's road.
                while (! readBackDone.load())
                    pumpMessages();

                joined (restoring, "the host's restore and its moves");
            }

            // One road's last word, asked after every other road's.
            switch (lastWord)
            {
                case LastWord::theUsersDrag:
                    if (auto* slider = onTheFace<juce::Slider> (p, "B"))
                        slider->setValue (lastWordsPlugIn, juce::sendNotificationSync);
                    else
                        ADD_FAILURE() << "no knob B on the live face";

                    lastWordsB = lastWordsPlugIn;
                    break;

                case LastWord::theHostsSetOnItsThread:
                {
                    auto last = theHostsSet (host, 1, lastWordsHost, false, heapCalls);
                    joined (last, "the host's last set");
                    lastWordsB = lastWordsHost;
                    break;
                }

                case LastWord::theScriptsSet:
                    theScriptsChangesOnTheRoad (p, lastWordsPlugIn, lastWordsCsValue, true);
                    lastWordsB = lastWordsPlugIn;
                    lastWordsC = lastWordsCsValue;
                    break;

                case LastWord::none:
                default:
                    break;
            }

            lastWordAsked.store (true);
            untilSet (windowClosed, "the window's end", true);
            joined (window, "the window");
            joined (automation, "the host's automation");
            taskHeld.reset();
        }

        untilTheRoadIsIdle (p, host, "round " + std::to_string (r), trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";
        expectEveryTrafficKnobAgrees (p, host);

        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        const auto a = (double) p.component<FaceComponent> ("A").getValue();
        const auto b = (double) p.component<FaceComponent> ("B").getValue();
        const auto c = (double) p.component<FaceComponent> ("C").getValue();
        EXPECT_NEAR (a, t.values[0], 1.0e-5) << "A, the task's alone";

        std::vector<double> bs, cs;

        if (lastWord != LastWord::none)
            bs.push_back (lastWordsB);
        else
        {
            for (const auto v : { lastHostsB.load(), lastDragB.load(), lastScriptsB.load() })
                if (v >= 0.0f)
                    bs.push_back (v);

            if (secondPick || bs.empty())
                bs.push_back (t.values[1]);
        }

        if (lastWordsC >= 0.0f)
            cs.push_back (lastWordsC);
        else
        {
            if (lastScriptsC.load() >= 0.0f)
                cs.push_back (lastScriptsC.load());

            if (secondPick || cs.empty())
                cs.push_back (t.values[2]);
        }

        const auto among = [] (double v, const std::vector<double>& vs)
        {
            std::string text;
            bool found = false;

            for (const auto x : vs)
            {
                found = found || near (v, x);
                text += std::to_string (x) + " ";
            }

            return found ? std::string() : "held " + std::to_string (v) + ", asked last one of " + text;
        };

        EXPECT_EQ (among (b, bs), "") << "B";
        EXPECT_EQ (among (c, cs), "") << "C";
    }
}

} // namespace taiv::test::everyRoadOnAKnobWhoseAutomationGivesWay
