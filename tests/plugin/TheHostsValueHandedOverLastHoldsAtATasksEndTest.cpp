// The host's value of the knob handed over while a task that sets control
// values is on its way holds after the task for the knob, the host's
// parameter, what the host holds and the script's last callback, and the host
// is told nothing of the knob: no value of its own comes back to it as an
// edit of the plug-in's. Where two of its threads set the parameter, the
// first one's value kept for the task and the second one's held on its way
// to the knob until the task has set the first (as a busy machine may hold
// it, other traffic asking the road for more meanwhile), the one handed over
// last holds; a report of an older change still on its way to the host as it
// hands its value over is not told it; a value handed over before a task was
// asked and kept for it gives way to the task; and the host reads back the
// value that waits. A value handed over while a task asked before it has its
// stamp and is not yet stored (its asking thread held there) is kept for it
// all the same, also where an older task ends meanwhile, or where it is
// asked as an older task's end looks for the values kept.
#include "tests/plugin/HeldAtATasksStampOrLook.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/Watchdog.h"

namespace taiv::test
{
namespace
{
// The value whose hand-over is held, and the hold: 0 until it comes, 1 while
// held there, 2 once let go.
std::atomic<float> valueToHold { -1.0f };
std::atomic<int> holdState { 0 };

void holdIfItIs (float value)
{
    // The knob's step rounds the value set on it.
    if (std::abs (value - valueToHold.load()) > 1.0e-6f || holdState.load() != 0)
        return;

    holdState.store (1);

    while (holdState.load() != 2)
        std::this_thread::yield();
}

void holdTheHandOver (const ScriptedControlAudioParameter&, float value) { holdIfItIs (value); }
void holdTheStamped (const ScriptedControlAudioParameter&, float value) { holdIfItIs (value); }
void holdTheSet (int, float value) { holdIfItIs (value); }

/** Where a host's value waits on its way to the knob: once stamped (its
    place in the road's order taken), once handed over (held for the host),
    or once the control record holds it, before the knob takes it. The
    knob's range is 0..1, so each sees the host's value. */
enum class HeldAt { theStamp, theHandOver, theKnobsSet };

/** While it lives, the host's value waits on its thread there until let go. */
struct HeldHandOver
{
    explicit HeldHandOver (float value, HeldAt where = HeldAt::theHandOver)
    {
        valueToHold.store (value);
        holdState.store (0);

        if (where == HeldAt::theStamp)
            ScriptedControlAudioParameter::onceStamped.store (&holdTheStamped);
        else if (where == HeldAt::theHandOver)
            ScriptedControlAudioParameter::afterTheHandOver.store (&holdTheHandOver);
        else
            ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdTheSet);
    }

    ~HeldHandOver()
    {
        holdState.store (2);
        ScriptedControlAudioParameter::onceStamped.store (nullptr);
        ScriptedControlAudioParameter::afterTheHandOver.store (nullptr);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("the host value's hand-over held", 60);

        while (holdState.load() != 1)
            std::this_thread::yield();
    }

    void letGo() const { holdState.store (2); }
};

/** A host's thread that sets the knob's parameter: one of its own, or its
    audio thread inside the process call (which takes nothing from the heap
    for it, the hold included). */
struct HostThread
{
    const char* name;
    bool inTheProcessCall;

    std::thread set (FacePlugin& p, float value) const
    {
        return std::thread ([&p, value, inTheProcessCall = inTheProcessCall]
        {
            if (! inTheProcessCall)
            {
                knobParameterOf (p).setValue (value);
                return;
            }

            const ScopedHostAudioCallback inTheCall;
            const ScopedAllocationCounter counter;
            knobParameterOf (p).setValue (value);
            EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "heap calls on the audio thread";
        });
    }
};

const HostThread hostThreads[] = { { "a host thread", false }, { "the host's automation inside its process call", true } };

/** The knob, the host's parameter, what the host holds and the script's last
    callback hold the host's own value, and the host was told nothing of the
    knob since it handed the value over. */
void expectTheHostsOwnValueEverywhere (FacePlugin& p, HostEar& ear, float value)
{
    auto& knob = knobParameterOf (p);
    const auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (&knob);

    // Before the host reads its parameter, which it holds then.
    EXPECT_TRUE (scripted != nullptr && scripted->isHeldByTheHost (scripted->getValueAskedLast())) << "what the host holds";
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), value, 1.0e-6) << "the knob";
    EXPECT_NEAR (knob.getValue(), value, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), value, 1.0e-6) << "the script's last callback";

    const auto told = toldOfTheKnob (p, ear);
    EXPECT_TRUE (told.isEmpty()) << "the host was told of the knob since it handed its value over: " << told;
}
} // namespace

// Every task that sets control values, each host thread against each: the
// first value kept while the task waits, the second handed over then and
// held until the task set the first, and let go before the message thread
// hears of the task's end.
TEST (TheHostsValueHandedOverLast, HoldsAtATasksEndAndNothingOfTheHostsIsToldBack)
{
    constexpr float before = 0.1f, first = 0.3f, second = 0.7f, ofTheTask = 0.9f;
    auto tasks = valueTasks();
    tasks.push_back ({ "a compile", nullptr });

    for (const auto& task : tasks)
    {
        const auto isCompile = juce::String (task.name) == "a compile";

        for (const auto& firstThread : hostThreads)
        {
            for (const auto& secondThread : hostThreads)
            {
                SCOPED_TRACE (juce::String (task.name) + ", first " + firstThread.name + ", then " + secondThread.name);
                FacePlugin p (knobFaceMovedByANote());
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                auto& knob = theHostsKnobAt (p, before);
                auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (&knob);
                ASSERT_NE (scripted, nullptr);
                ASSERT_NEAR ((double) scriptGlobal (p, "knob"), before, 1.0e-6);

                const auto preset = presetWithTheKnobAt (p, ofTheTask);
                const auto state = stateWithTheKnobAt (p, ofTheTask);
                HostEar ear;
                p.plugin->addListener (&ear);

                auto& pool = p.plugin->getJavascriptThreadPool();
                std::thread restoring;

                {
                    PlayingHost host (p);
                    std::optional<BusyRoad> road;
                    std::optional<CompileHeldUntilMoved> compileHeld;

                    if (isCompile)
                    {
                        compileHeld.emplace (p);
                        p.script().compileScript();
                        {
                            const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
                            compileHeld->compiling->get_future().wait();
                        }
                    }
                    else
                    {
                        // Nothing before its release waits for the road.
                        road.emplace (p);

                        if (task.ask != nullptr)
                            task.ask (p, preset, state);
                        else
                            restoring = std::thread ([&p, &state] { p.restore (state); });

                        const Watchdog watchdog ("the task on its way", 60);

                        while (! pool.isAControlValueTaskOnItsWay())
                            std::this_thread::yield();
                    }

                    forgetWhatTheHostHeard (p, ear);
                    firstThread.set (p, first).join();

                    const HeldHandOver held (second);
                    auto secondSetting = secondThread.set (p, second);
                    held.waitUntilHeld();

                    // Other traffic asks the road meanwhile: the order goes on.
                    pool.postToRoad ([] {}, false);

                    if (isCompile)
                        compileHeld->moved->set_value();
                    else
                        road->release();

                    {
                        // The task ended and set the first value, its callback with it.
                        const Watchdog watchdog ("the first value's callback at the task's end", 60);

                        while (std::abs ((double) scriptGlobal (p, "knob") - (double) first) > 1.0e-6)
                            std::this_thread::yield();
                    }

                    held.letGo();
                    secondSetting.join();

                    if (restoring.joinable())
                        restoring.join();

                    settleTheRoad (p);
                }

                settleTheRoad (p);

                expectTheHostsOwnValueEverywhere (p, ear, second);
                p.plugin->removeListener (&ear);
            }
        }
    }
}

// The host hands its value over while the task waits and a report of an
// older change is on its way to it (an edit the road made, the report of a
// load that ended before), delivered before the task ends.
TEST (TheHostsValueHandedOverLast, HoldsForTheHostBesideAReportOfAnOlderChangeOnItsWay)
{
    constexpr float before = 0.1f, edited = 0.4f, ofTheLoadBefore = 0.5f, handedOver = 0.3f, ofTheTask = 0.9f;

    struct OlderChange
    {
        const char* name;
        std::function<void (FacePlugin&)> make;
    };

    const OlderChange olderChanges[] = {
        { "an edit the road made", [] (FacePlugin& p)
          {
              p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p]
              {
                  const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                  auto* knob = p.content().getComponentWithName ("Knob");
                  knob->setValue (edited);
                  knob->changed();
              });

              EXPECT_TRUE (dynamic_cast<ScriptedControlAudioParameter&> (knobParameterOf (p)).isReportPending()) << "the edit's report";
          } },
        { "a load that ended before", [] (FacePlugin& p)
          {
              p.plugin->getUserPresetHandler().loadUserPreset (presetWithTheKnobAt (p, ofTheLoadBefore), false);
              p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
              EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), ofTheLoadBefore, 1.0e-6) << "the load before";
          } },
    };

    for (const auto& task : valueTasks())
    {
        for (const auto& older : olderChanges)
        {
            SCOPED_TRACE (juce::String (task.name) + ", the report of " + older.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            auto& knob = theHostsKnobAt (p, before);
            auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (&knob);
            ASSERT_NE (scripted, nullptr);

            const auto preset = presetWithTheKnobAt (p, ofTheTask);
            const auto state = stateWithTheKnobAt (p, ofTheTask);
            HostEar ear;
            p.plugin->addListener (&ear);

            // On its way to the host: nothing runs the message thread's posts meanwhile.
            older.make (p);

            aroundATaskOnABusyRoad (p, task, preset, state, [] {}, [&]
            {
                ear.taken();
                std::thread ([&knob] { knob.setValue (handedOver); }).join();

                // The report on its way reaches the host now, before the task ends.
                scripted->deliverPendingReport();
                p.plugin->getLockFreeDispatcher().timerCallback();
                pumpMessages();
            });

            expectTheHostsOwnValueEverywhere (p, ear, handedOver);
            p.plugin->removeListener (&ear);
        }
    }
}

// The host hands its value over before a task is asked and it reaches the
// knob only while the task waits, kept for it: the task was asked last and
// holds, and a load tells the host its value as an edit of the plug-in's.
TEST (TheHostsValueHandedOverLast, GivesWayToATaskAskedAfterItThoughKeptForIt)
{
    constexpr float before = 0.1f, handedOver = 0.7f, ofTheTask = 0.9f;

    for (const auto& task : valueTasks())
    {
        const auto isALoad = juce::String (task.name).contains ("load") || juce::String (task.name).contains ("preset");

        for (const auto& hostThread : hostThreads)
        {
            SCOPED_TRACE (juce::String (task.name) + ", " + hostThread.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            auto& knob = theHostsKnobAt (p, before);
            auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (&knob);
            ASSERT_NE (scripted, nullptr);

            const auto preset = presetWithTheKnobAt (p, ofTheTask);
            const auto state = stateWithTheKnobAt (p, ofTheTask);
            HostEar ear;
            p.plugin->addListener (&ear);
            auto& pool = p.plugin->getJavascriptThreadPool();
            std::thread restoring;

            {
                PlayingHost host (p);
                // Nothing before its release waits for the road.
                BusyRoad road (p);
                forgetWhatTheHostHeard (p, ear);

                {
                    const HeldHandOver held (handedOver);
                    auto setting = hostThread.set (p, handedOver);
                    held.waitUntilHeld();

                    if (task.ask != nullptr)
                        task.ask (p, preset, state);
                    else
                        restoring = std::thread ([&p, &state] { p.restore (state); });

                    {
                        const Watchdog watchdog ("the task on its way", 60);

                        while (! pool.isAControlValueTaskOnItsWay())
                            std::this_thread::yield();
                    }

                    held.letGo();
                    setting.join();
                }

                road.release();

                if (restoring.joinable())
                    restoring.join();

                settleTheRoad (p);
            }

            settleTheRoad (p);

            EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), ofTheTask, 1.0e-6) << "the knob";
            EXPECT_NEAR ((double) scriptGlobal (p, "knob"), ofTheTask, 1.0e-6) << "the script's last callback";

            // What the host was told, before it reads its parameter (which it holds then).
            const auto told = toldOfTheKnob (p, ear);

            const auto heldBeforeTheRead = scripted->isHeldByTheHost (scripted->getValueAskedLast());
            EXPECT_NEAR (knob.getValue(), ofTheTask, 1.0e-6) << "the host's parameter, which the host reads after its restore";

            if (isALoad)
            {
                EXPECT_TRUE (heldBeforeTheRead) << "what the host holds";
                EXPECT_EQ (told, "begin 0.00, change 0.90, end 0.00, ") << "what the host was told of the knob";
            }
            else
            {
                EXPECT_TRUE (told.isEmpty()) << "the host was told of the knob after its restore: " << told;
            }

            p.plugin->removeListener (&ear);
        }
    }
}

// No task on its way: the host's value is held on its way to the knob (once
// stamped, or once handed over) while the report of an edit the road made
// before its hand-over is delivered.
TEST (TheHostsValueHandedOverLast, HoldsForTheHostBesideAnEditsReportDeliveredOnItsWay)
{
    constexpr float before = 0.1f, edited = 0.4f, handedOver = 0.7f;

    for (const auto heldAt : { HeldAt::theStamp, HeldAt::theHandOver })
    for (const auto& hostThread : hostThreads)
    {
        SCOPED_TRACE (juce::String (heldAt == HeldAt::theStamp ? "held once stamped, " : "held once handed over, ") + hostThread.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAt (p, before);
        auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (&knob);
        ASSERT_NE (scripted, nullptr);

        HostEar ear;
        p.plugin->addListener (&ear);

        {
            PlayingHost host (p);
            p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p]
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                auto* k = p.content().getComponentWithName ("Knob");
                k->setValue (edited);
                k->changed();
            });

            ASSERT_TRUE (scripted->isReportPending()) << "the edit's report";
            ear.taken();

            const HeldHandOver held (handedOver, heldAt);
            auto setting = hostThread.set (p, handedOver);
            held.waitUntilHeld();
            scripted->deliverPendingReport();
            held.letGo();
            setting.join();
            settleTheRoad (p);
        }

        settleTheRoad (p);

        expectTheHostsOwnValueEverywhere (p, ear, handedOver);
        p.plugin->removeListener (&ear);
    }
}

// A load that ended before the host handed its value over tells the host of
// its change while the hand-over is still on its way to the knob (held there,
// as a busy machine may hold a host's thread): the report waits for it, and
// the host hears nothing, its own value being the knob's by then.
TEST (TheHostsValueHandedOverLast, HoldsBesideALoadsReportMadeWhileItIsOnItsWay)
{
    constexpr float before = 0.1f, ofTheLoad = 0.9f, handedOver = 0.7f;

    for (const auto& hostThread : hostThreads)
    {
        SCOPED_TRACE (hostThread.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAt (p, before);
        const auto preset = presetWithTheKnobAt (p, ofTheLoad);

        HostEar ear;
        p.plugin->addListener (&ear);

        {
            PlayingHost host (p);
            p.plugin->getUserPresetHandler().loadUserPreset (preset, false);

            {
                // The load ran; the message thread has not told the host yet.
                const Watchdog watchdog ("the load on the road", 60);
                auto& pool = p.plugin->getJavascriptThreadPool();

                while (pool.isAControlValueTaskOnItsWay() || ! pool.isIdle()
                       || std::abs ((double) p.content().getComponentWithName ("Knob")->getValue() - (double) ofTheLoad) > 1.0e-6)
                    std::this_thread::yield();
            }

            ear.taken();
            const HeldHandOver held (handedOver);
            auto setting = hostThread.set (p, handedOver);
            held.waitUntilHeld();

            for (int i = 0; i < 3; ++i)
            {
                p.plugin->getLockFreeDispatcher().timerCallback();
                pumpMessages();
            }

            dynamic_cast<ScriptedControlAudioParameter&> (knob).deliverPendingReport();
            held.letGo();
            setting.join();
            settleTheRoad (p);
        }

        settleTheRoad (p);
        expectTheHostsOwnValueEverywhere (p, ear, handedOver);
        p.plugin->removeListener (&ear);
    }
}

// Two of the host's threads set the knob at once, and the one that handed its
// value over first reaches the knob last (held on its way, as a busy machine
// may hold it), after the later one: with no task on its way, held once the
// control record holds its value, before the knob takes it, and the later a
// new value or the one the knob holds (no repeat of it: the first is newer
// there), held once handed over; and where the first was kept for a compile
// and is set as the compile ends.
TEST (TheHostsValueHandedOverLast, HoldsWhereTheEarlierHandOverReachesTheKnobAfterIt)
{
    constexpr float before = 0.1f, earlier = 0.3f, aNewValue = 0.7f;

    struct Case
    {
        const char* name;
        bool keptForACompile;
        HeldAt heldAt;
        float later;
    };

    const Case cases[] = {
        { "no task, held before the knob's set", false, HeldAt::theKnobsSet, aNewValue },
        { "no task, held once handed over, the later the knob's own value", false, HeldAt::theHandOver, before },
        { "kept for a compile, held before the knob's set", true, HeldAt::theKnobsSet, aNewValue },
    };

    for (const auto& c : cases)
    {
        const auto later = c.later;

        for (const auto& earlierThread : hostThreads)
        {
            for (const auto& laterThread : hostThreads)
            {
                SCOPED_TRACE (juce::String (c.name) + ", first " + earlierThread.name + ", then " + laterThread.name);
                FacePlugin p (knobFaceMovedByANote());
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                theHostsKnobAt (p, before);

                HostEar ear;
                p.plugin->addListener (&ear);

                {
                    PlayingHost host (p);
                    std::optional<CompileHeldUntilMoved> compileHeld;
                    std::thread earlierSetting;

                    if (c.keptForACompile)
                    {
                        compileHeld.emplace (p);
                        p.script().compileScript();
                        {
                            const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
                            compileHeld->compiling->get_future().wait();
                        }
                    }

                    forgetWhatTheHostHeard (p, ear);
                    const HeldHandOver held (earlier, c.heldAt);

                    if (c.keptForACompile)
                    {
                        earlierThread.set (p, earlier).join();
                        compileHeld->moved->set_value();
                    }
                    else
                    {
                        earlierSetting = earlierThread.set (p, earlier);
                    }

                    held.waitUntilHeld();
                    auto laterSetting = laterThread.set (p, later);

                    if (c.keptForACompile)
                    {
                        // Its callback may wait for the compile's end, held here.
                        const Watchdog watchdog ("the later value on the knob", 60);

                        while (std::abs ((double) p.content().getComponentWithName ("Knob")->getValue() - (double) later) > 1.0e-6)
                            std::this_thread::yield();
                    }
                    else
                    {
                        laterSetting.join();
                    }

                    held.letGo();

                    if (laterSetting.joinable())
                        laterSetting.join();

                    if (earlierSetting.joinable())
                        earlierSetting.join();

                    {
                        // The later one's callback on an audio thread that met
                        // the compile's lock waits for the content's next tick.
                        const Watchdog watchdog ("the later value's callback", 60);

                        while (std::abs ((double) scriptGlobal (p, "knob") - (double) later) > 1.0e-6)
                        {
                            pumpMessages();
                            std::this_thread::yield();
                        }
                    }

                    settleTheRoad (p);
                }

                settleTheRoad (p);
                expectTheHostsOwnValueEverywhere (p, ear, later);
                p.plugin->removeListener (&ear);
            }
        }
    }
}

// No task on its way: the host reads its parameter on another thread (as a
// VST3 host reads every parameter back after a restore of its own) while a
// value it handed over is held on its way to the knob, once stamped, once
// handed over and once the control record holds it: it reads the value it
// handed over, which holds, and it is told nothing of the knob.
TEST (TheHostsValueHandedOverLast, IsWhatTheHostReadsWhileItIsOnItsWay)
{
    constexpr float before = 0.1f, handedOver = 0.7f;

    for (const auto heldAt : { HeldAt::theStamp, HeldAt::theHandOver, HeldAt::theKnobsSet })
    {
        for (const auto& hostThread : hostThreads)
        {
            SCOPED_TRACE (juce::String (heldAt == HeldAt::theStamp      ? "held once stamped, "
                                        : heldAt == HeldAt::theHandOver ? "held once handed over, "
                                                                        : "held before the knob's set, ")
                          + hostThread.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            auto& knob = theHostsKnobAt (p, before);

            HostEar ear;
            p.plugin->addListener (&ear);
            float read = -1.0f;

            {
                PlayingHost host (p);
                forgetWhatTheHostHeard (p, ear);

                const HeldHandOver held (handedOver, heldAt);
                auto setting = hostThread.set (p, handedOver);
                held.waitUntilHeld();
                std::thread ([&knob, &read] { read = knob.getValue(); }).join();
                held.letGo();
                setting.join();
                settleTheRoad (p);
            }

            settleTheRoad (p);
            EXPECT_NEAR (read, handedOver, 1.0e-6) << "what the host read while its value was on its way";
            expectTheHostsOwnValueEverywhere (p, ear, handedOver);
            p.plugin->removeListener (&ear);
        }
    }
}

// Every task: the host hands its value over while the task waits, kept for
// it; as the task ends and sets it (held once the record holds it, before
// the knob takes it), the host reads its parameter on another thread: it
// reads the value it handed over, which holds, and it is told nothing.
TEST (TheHostsValueHandedOverLast, IsWhatTheHostReadsWhileATasksEndSetsIt)
{
    constexpr float before = 0.1f, handedOver = 0.7f, ofTheTask = 0.9f;

    for (const auto& task : valueTasks())
    {
        for (const auto& hostThread : hostThreads)
        {
            SCOPED_TRACE (juce::String (task.name) + ", " + hostThread.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            auto& knob = theHostsKnobAt (p, before);

            const auto preset = presetWithTheKnobAt (p, ofTheTask);
            const auto state = stateWithTheKnobAt (p, ofTheTask);
            HostEar ear;
            p.plugin->addListener (&ear);
            float read = -1.0f;
            std::optional<HeldHandOver> held;

            aroundATaskOnABusyRoad (p, task, preset, state, [&] { forgetWhatTheHostHeard (p, ear); }, [&]
            {
                hostThread.set (p, handedOver).join();
                held.emplace (handedOver, HeldAt::theKnobsSet);
            }, [&]
            {
                held->waitUntilHeld();
                std::thread ([&knob, &read] { read = knob.getValue(); }).join();
                held->letGo();
            });

            held.reset();
            settleTheRoad (p);
            EXPECT_NEAR (read, handedOver, 1.0e-6) << "what the host read while the task's end set its value";
            expectTheHostsOwnValueEverywhere (p, ear, handedOver);
            p.plugin->removeListener (&ear);
        }
    }
}

// Before the host's first block a compile runs at once on the thread that
// asks it (here the message thread) and sets again the values the content
// held before it, while a host's restore waits on the road and the host's
// value handed over meanwhile is kept for it: the host's value was asked
// last, and holds after the restore, as the host is told nothing.
TEST (TheHostsValueHandedOverLast, HoldsOverACompilesRestoreOfTheValuesBeforeIt)
{
    constexpr float before = 0.1f, handedOver = 0.7f, restored = 0.9f;

    for (const auto& hostThread : hostThreads)
    {
        SCOPED_TRACE (hostThread.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getKillStateHandler().isInitialised()) << "a block was played";
        knobParameterOf (p).setValue (before);
        settleTheRoad (p);

        const auto state = stateWithTheKnobAt (p, restored);
        HostEar ear;
        p.plugin->addListener (&ear);
        auto& pool = p.plugin->getJavascriptThreadPool();
        std::thread restoring;

        {
            const Watchdog watchdog ("the restore beside a compile before the first block", 60);
            BusyRoad busy (p);
            restoring = std::thread ([&p, &state] { p.restore (state); });

            while (! pool.isAControlValueTaskOnItsWay())
                std::this_thread::yield();

            forgetWhatTheHostHeard (p, ear);
            hostThread.set (p, handedOver).join();

            bool compiled = false;
            p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled = true; });
            pumpMessages();
            EXPECT_TRUE (compiled) << "the compile ran at once";

            busy.release();
            restoring.join();
            settleTheRoad (p);
        }

        settleTheRoad (p);
        expectTheHostsOwnValueEverywhere (p, ear, handedOver);
        p.plugin->removeListener (&ear);
    }
}

namespace
{
/** Holds a user preset's load in its filter (a restore's state passes),
    before it sets a value, until let go. */
struct LoadHeld : public MainController::UserPresetHandler::Listener
{
    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override
    {
        if (preset.hasType ("Preset"))
        {
            held.store (true);

            while (! letGo.load())
                std::this_thread::yield();
        }

        return preset;
    }

    std::atomic<bool> held { false }, letGo { false };
};
} // namespace

// The host restores its state inside its audio callback and, while the
// restore waits, a preset is picked and the host hands its value over: kept
// for the load, the host's value is the knob's next once the restore ran, and
// it is what the host reads back then, and what holds after the load.
TEST (TheHostsValueHandedOverLast, IsWhatTheHostReadsBackAfterItsRestoreWhileItWaitsForALoad)
{
    constexpr float before = 0.1f, restored = 0.5f, handedOver = 0.7f, ofTheLoad = 0.9f;

    for (const auto& hostThread : hostThreads)
    {
        SCOPED_TRACE (hostThread.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAt (p, before);
        auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (&knob);
        ASSERT_NE (scripted, nullptr);

        const auto preset = presetWithTheKnobAt (p, ofTheLoad);
        const auto state = stateWithTheKnobAt (p, restored);
        HostEar ear;
        p.plugin->addListener (&ear);
        auto& presets = p.plugin->getUserPresetHandler();
        LoadHeld loadHeld;
        presets.addListener (&loadHeld);
        std::atomic<float> readBack { -1.0f };

        {
            const Watchdog watchdog ("the restore's run while the load waits", 60);
            PlayingHost host (p);
            BusyRoad busy (p);

            // The restore waits in its store, and the road runs it before the load asked after it.
            p.onAudioThread ([&] { p.restore (state); });
            presets.loadUserPreset (preset, false);
            forgetWhatTheHostHeard (p, ear);
            hostThread.set (p, handedOver).join();
            busy.release();

            // The host reads its parameter back once its restore ran, which
            // the road did before it took the load.
            while (! loadHeld.held.load())
                std::this_thread::yield();

            std::thread ([&] { readBack.store (knob.getValue()); }).join();
            loadHeld.letGo.store (true);
            settleTheRoad (p);
        }

        settleTheRoad (p);
        presets.removeListener (&loadHeld);

        EXPECT_NEAR (readBack.load(), handedOver, 1.0e-6) << "what the host read back after its restore";
        expectTheHostsOwnValueEverywhere (p, ear, handedOver);
        p.plugin->removeListener (&ear);
    }
}


// The host hands its value over on another thread while a task, asked
// before it, has taken its stamp and is not yet stored (a key switch's
// load or a restore inside its audio callback on the way to its store, a
// pick or a restore on the host's thread on the way to the road's queue),
// as a busy machine may hold the asking thread there: asked after the
// task, the host's value is kept for it and holds after it.
TEST (TheHostsValueHandedOverLast, HoldsWhereItComesBetweenATasksStampAndItsStore)
{
    constexpr float before = 0.1f, handedOver = 0.7f, ofTheTask = 0.9f;

    for (const auto& task : valueTasks())
    {
        for (const auto& hostThread : hostThreads)
        {
            SCOPED_TRACE (juce::String (task.name) + ", " + hostThread.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            theHostsKnobAt (p, before);

            const auto preset = presetWithTheKnobAt (p, ofTheTask);
            const auto state = stateWithTheKnobAt (p, ofTheTask);
            HostEar ear;
            p.plugin->addListener (&ear);
            std::thread restoring;

            {
                PlayingHost host (p);
                forgetWhatTheHostHeard (p, ear);
                const heldAtATasksStampOrLook::MeanwhileOnceStamped hostsSet ([&p, &hostThread] { hostThread.set (p, handedOver).join(); }, false,
                                                                       "the host's set between the task's stamp and its store");

                if (task.ask != nullptr)
                    task.ask (p, preset, state);
                else
                    restoring = std::thread ([&p, &state] { p.restore (state); });

                hostsSet.waitUntilRan();

                if (restoring.joinable())
                    restoring.join();

                settleTheRoad (p);
            }

            settleTheRoad (p);

            expectTheHostsOwnValueEverywhere (p, ear, handedOver);
            p.plugin->removeListener (&ear);
        }
    }
}

// An older restore on the host's thread is held at its set of the knob; a
// task is asked and, stamped and not yet stored, the host hands its value
// over (kept for both) and the older restore ends. Its end finds no task
// listed or stored but the value's own: it lets the value wait for the
// task asked before it, which then holds under the host's value.
TEST (TheHostsValueHandedOverLast, HoldsWhereAnOlderTaskEndsWhileTheOneAskedBeforeItIsNotYetStored)
{
    constexpr float before = 0.1f, ofTheOlder = 0.5f, handedOver = 0.7f, ofTheTask = 0.9f;

    for (const auto& task : valueTasks())
    {
        for (const auto& hostThread : hostThreads)
        {
            SCOPED_TRACE (juce::String (task.name) + ", " + hostThread.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            theHostsKnobAt (p, before);

            const auto preset = presetWithTheKnobAt (p, ofTheTask);
            const auto state = stateWithTheKnobAt (p, ofTheTask);
            const auto olderState = stateWithTheKnobAt (p, ofTheOlder);
            const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();
            HostEar ear;
            p.plugin->addListener (&ear);
            std::thread older, restoring;

            {
                PlayingHost host (p);
                forgetWhatTheHostHeard (p, ear);
                const ASetHeldBeforeTheComponentTakesIt olderHeld (index, ofTheOlder);
                older = std::thread ([&p, &olderState] { p.restore (olderState); });
                olderHeld.waitUntilHeldPumping ("the older restore's set of the knob");

                const heldAtATasksStampOrLook::MeanwhileOnceStamped hostsSetAndTheOldersEnd ([&]
                {
                    hostThread.set (p, handedOver).join();
                    olderHeld.letGo();
                    const Watchdog watchdog ("the older restore's end", 60);
                    older.join();
                }, false, "the host's set between the task's stamp and its store");

                if (task.ask != nullptr)
                    task.ask (p, preset, state);
                else
                    restoring = std::thread ([&p, &state] { p.restore (state); });

                hostsSetAndTheOldersEnd.waitUntilRan();

                if (restoring.joinable())
                    restoring.join();

                settleTheRoad (p);
            }

            settleTheRoad (p);

            expectTheHostsOwnValueEverywhere (p, ear, handedOver);
            p.plugin->removeListener (&ear);
        }
    }
}


// An older restore on the host's thread is held at its set of the knob while
// the host hands a value over (kept for it); once it ended, its look for the
// kept values has found no task on its way, and a task is asked before it
// takes any, the host handing another value over after it (kept for that
// task): the look lets the first go, and the second waits for the task
// asked before it, which then holds under the host's value.
TEST (TheHostsValueHandedOverLast, HoldsWhereATaskIsAskedAsAnOlderTasksEndLooksForKeptValues)
{
    constexpr float before = 0.1f, ofTheOlder = 0.5f, keptForTheOlder = 0.3f, handedOver = 0.7f, ofTheTask = 0.9f;

    for (const auto& task : valueTasks())
    {
        for (const auto& hostThread : hostThreads)
        {
            SCOPED_TRACE (juce::String (task.name) + ", " + hostThread.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            theHostsKnobAt (p, before);

            auto& pool = p.plugin->getJavascriptThreadPool();
            const auto preset = presetWithTheKnobAt (p, ofTheTask);
            const auto state = stateWithTheKnobAt (p, ofTheTask);
            const auto olderState = stateWithTheKnobAt (p, ofTheOlder);
            const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();
            HostEar ear;
            p.plugin->addListener (&ear);
            std::thread older, restoring;

            {
                PlayingHost host (p);
                forgetWhatTheHostHeard (p, ear);
                const ASetHeldBeforeTheComponentTakesIt olderHeld (index, ofTheOlder);
                older = std::thread ([&p, &olderState] { p.restore (olderState); });
                olderHeld.waitUntilHeldPumping ("the older restore's set of the knob");
                hostThread.set (p, keptForTheOlder).join();

                const heldAtATasksStampOrLook::LookHeld look (pool, false);
                olderHeld.letGo();
                look.waitUntilHeld ("the older task's look for kept values", [] { pumpFor (1); });

                if (task.ask != nullptr)
                    task.ask (p, preset, state);
                else
                    restoring = std::thread ([&p, &state] { p.restore (state); });

                {
                    const Watchdog watchdog ("the task on its way", 60);

                    while (pool.getFirstControlValueTaskStamp() == std::numeric_limits<juce::uint64>::max())
                        std::this_thread::yield();
                }

                hostThread.set (p, handedOver).join();
                look.release();

                {
                    const Watchdog watchdog ("the older restore's end", 60);
                    older.join();
                }

                if (restoring.joinable())
                    restoring.join();

                settleTheRoad (p);
            }

            settleTheRoad (p);

            expectTheHostsOwnValueEverywhere (p, ear, handedOver);
            p.plugin->removeListener (&ear);
        }
    }
}

namespace keptAsATaskEnds
{
// The first keep of the value armed waits, once it found the value is to
// wait, until the task it waits for ended and that task's look for kept
// values has its bound.
int indexToHold = -1;
float valueToHold = 0.0f;
std::atomic<bool> armed { false }, looked { false };
const ASetHeldBeforeTheComponentTakesIt* taskHeld = nullptr;
JavascriptThreadPool* pool = nullptr;

// The task's end: a look with no task on its way.
void seeTheLook()
{
    if (pool != nullptr && pool->getFirstControlValueTaskStamp() == std::numeric_limits<juce::uint64>::max())
        looked.store (true);
}

void holdTheKeep (int index, float value)
{
    if (index != indexToHold || value != valueToHold || ! armed.exchange (false))
        return;

    JavascriptThreadPool::asALookForKeptValuesHasItsBound.store (&seeTheLook);
    taskHeld->letGo();

    const Watchdog watchdog ("the task's end look for kept values", 60);

    while (! looked.load())
        std::this_thread::yield();
}

struct KeepHeld
{
    KeepHeld (JavascriptThreadPool& p, int index, float value, const ASetHeldBeforeTheComponentTakesIt& task)
    {
        pool = &p;
        indexToHold = index;
        valueToHold = value;
        taskHeld = &task;
        looked.store (false);
        armed.store (true);
        ProcessorWithScriptingContent::asAValueIsKept.store (&holdTheKeep);
    }

    ~KeepHeld()
    {
        armed.store (false);
        ProcessorWithScriptingContent::asAValueIsKept.store (nullptr);
        JavascriptThreadPool::asALookForKeptValuesHasItsBound.store (nullptr);
        taskHeld = nullptr;
        pool = nullptr;
    }
};
} // namespace keptAsATaskEnds

// A restore on the host's thread is held at its set of the knob while the
// knob is set on the message thread (the user's drag), which is kept for
// it; the restore ends, and its look for kept values takes its bound, while
// that keep has found the value is to wait and the list does not hold it
// yet. The look lets it go, asked after the restore began, and it holds.
TEST (AValueKeptAsATaskEnds, IsSetByThatTasksLookAndHolds)
{
    constexpr float before = 0.1f, ofTheRestore = 0.5f, dragged = 0.6f;

    FacePlugin p (knobFaceMovedByANote());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    theHostsKnobAt (p, before);

    const auto state = stateWithTheKnobAt (p, ofTheRestore);
    const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();
    std::thread restoring;

    {
        const ASetHeldBeforeTheComponentTakesIt restoreHeld (index, ofTheRestore);
        restoring = std::thread ([&p, &state] { p.restore (state); });
        restoreHeld.waitUntilHeldPumping ("the restore's set of the knob");

        {
            const keptAsATaskEnds::KeepHeld keep (p.plugin->getJavascriptThreadPool(), index, dragged, restoreHeld);
            p.script().setControlValue (index, dragged);
        }

        const Watchdog watchdog ("the restore's end", 60);
        restoring.join();
    }

    settleTheRoad (p);

    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), dragged, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), dragged, 1.0e-6) << "the script's last callback";
}

} // namespace taiv::test
