// Every road at once on the same host parameters, for a counted amount of
// work: several host threads setting and reading the same knobs, each read
// beside a set; the host's automation inside its process call; a drag on
// the live face; the script's own changes on the road, from its timer and in
// a note's callback on the audio thread; a linked knob whose callback moves
// another host parameter; tasks back to back that set control values (a
// picked preset, a host's restore on its thread and inside its audio
// callback, a key switch's load, a compile); the message thread delivering
// reports; and the dispatcher's ring filled at times just before a restore
// asked inside the audio callback. Once the road is idle, each knob agrees
// everywhere (the component, the live face, the host's parameter, what the
// host holds, the script's last callback), the host never heard its own
// value back as an edit, and no audio block touched the heap. Then, round
// after round, three host threads (one of them inside its process call)
// hand the same knob a value at once, a reader beside them: the value
// handed over last holds everywhere.
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/objects/TimerObject.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace taiv::test::everyRoadAtOnce
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

constexpr int knobA = 0, knobB = 1, knobC = 2, follower = 3, numKnobs = 4;

/** The linked traffic knobs; a script timer (ticked by hand) that moves B
    and C, each with its callback; a note-on that counts, moves C with its
    callback every third note, and loads the preset with the key switch. */
FacePlugin::Callbacks roadsFace()
{
    return trafficCallbacks (trafficFaceInit() + linkedTrafficKnobs() + trafficTimer (true),
                             "    if (Globals.notes % 3 == 0)\n    {\n"
                             "        C.setValue(0.02 * (1 + (Globals.notes * 5) % 49));\n"
                             "        C.changed();\n    }\n");
}

/** What the host holds of each knob when several of its threads set and
    read it at once: of its own values, the one handed over last (in the
    road's one order, the stamp each took, seen on its thread as it took
    it); of what it read or was told, each in its place in that order, the
    road's last stamp when it read or heard it. The later holds. Each
    value's stamp is kept beside it in one word. */
struct HostsCopy : public juce::AudioProcessorListener
{
    HostsCopy (FacePlugin& p, HostCopy& names)
        : plugin (*p.plugin), controller (static_cast<const MainController*> (p.plugin.get())),
          pool (p.plugin->getJavascriptThreadPool()), parameters (names.parameters)
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            read ((int) i);

        current.store (this);
        ScriptedControlAudioParameter::onceStamped.store (&noteTheStamp);
        plugin.addListener (this);
    }

    ~HostsCopy() override
    {
        plugin.removeListener (this);
        ScriptedControlAudioParameter::onceStamped.store (nullptr);
        current.store (nullptr);
    }

    /** The host hands the value over, on the calling thread (an audio
        thread's too: nothing here takes from the heap). */
    void set (int knob, float value) { parameters[(size_t) knob]->setValue (value); }

    /** The host reads the value, and holds it. */
    float read (int knob)
    {
        const auto at = pool.getLastStamp();
        const auto v = parameters[(size_t) knob]->getValue();
        hold (held[(size_t) knob], at, v, true);
        return v;
    }

    float heldOf (int knob) const { return valueOf (held[(size_t) knob].load()); }
    float handedOverLastOf (int knob) const { return valueOf (handedOverLast[(size_t) knob].load()); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i]->getParameterIndex() == index)
                hold (held[i], pool.getLastStamp(), value, true);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    static float valueOf (juce::uint64 word)
    {
        const auto bits = (juce::uint32) (word & 0xffffffffu);
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }

    /** Where its stamp is later (or as late, when asked) than the one held. */
    static void hold (std::atomic<juce::uint64>& slot, juce::uint64 stamp, float value, bool atTheSameStamp) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        const auto word = ((stamp & 0xffffffffu) << 32) | bits;

        for (auto old = slot.load();;)
        {
            const auto oldStamp = old >> 32;

            if (old != 0 && (oldStamp > stamp || (oldStamp == stamp && ! atTheSameStamp)))
                return;

            if (slot.compare_exchange_weak (old, word))
                return;
        }
    }

    /** onceStamped: on the host's thread, its value's stamp just taken. */
    static void noteTheStamp (const ScriptedControlAudioParameter& parameter, float value)
    {
        auto* self = current.load();

        if (self == nullptr)
            return;

        const auto stamp = ScriptedControlAudioParameter::getHostChangeStamp (self->controller, parameter.getComponentId());

        for (size_t i = 0; i < self->parameters.size(); ++i)
        {
            if (self->parameters[i] == &parameter)
            {
                hold (self->held[i], stamp, value, false);
                hold (self->handedOverLast[i], stamp, value, false);
            }
        }
    }

    FrontendProcessor& plugin;
    const MainController* controller;
    JavascriptThreadPool& pool;
    const std::vector<ScriptedControlAudioParameter*> parameters;
    std::array<std::atomic<juce::uint64>, numKnobs> held {}, handedOverLast {};
    static std::atomic<HostsCopy*> current;
};

std::atomic<HostsCopy*> HostsCopy::current { nullptr };

/** Each knob agrees with itself everywhere: the component, the live face,
    what the plug-in takes the host to hold, the host's parameter, what the
    host holds, the script's last callback, the record of the value asked
    last; the follower with A; and each
    holds the value expected where one is (-1 for any). Message thread, the
    road idle. */
void expectEveryKnobAgrees (FacePlugin& p, HostCopy& host, HostsCopy& copy, const std::array<double, numKnobs>& expected)
{
    constexpr double tolerance = 1.0e-5;
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& name = trafficKnobs()[i];
        SCOPED_TRACE ("knob " + name);
        auto* parameter = host.parameters[(size_t) i];
        const auto knob = (double) p.component<FaceComponent> (name.toRawUTF8()).getValue();

        if (expected[(size_t) i] >= 0.0)
            EXPECT_NEAR (knob, expected[(size_t) i], tolerance) << "the knob";

        if (auto* slider = onTheFace<juce::Slider> (p, name))
            EXPECT_NEAR (slider->getValue(), knob, tolerance) << "the live face";
        else
            ADD_FAILURE() << "no knob on the live face";

        // Before the host's read below, which holds what it reads.
        EXPECT_TRUE (parameter->isHeldByTheHost (parameter->getValueAskedLast()))
            << "what the plug-in takes the host to hold, " << parameter->getValueAskedLast() << " asked last";
        EXPECT_NEAR ((double) copy.heldOf (i), knob, tolerance) << "what the host holds";
        EXPECT_NEAR ((double) parameter->getValue(), knob, tolerance) << "the host's parameter";
        EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty (name.toRawUTF8()), knob, tolerance)
            << "the script's last callback";

        // What a learned controller of the knob is compared with.
        if (const auto recorded = p.script().getRecordedValueAskedLast (p.component<FaceComponent> (name.toRawUTF8()).getIndexInContent()))
            EXPECT_NEAR ((double) *recorded, knob, tolerance) << "the record of the value asked last";
    }

    EXPECT_NEAR ((double) p.component<FaceComponent> ("Follower").getValue(),
                 1.0 - (double) p.component<FaceComponent> ("A").getValue(), tolerance)
        << "the follower of A";
}

} // namespace

/** The host's threads (three on every knob at once, a read beside each set,
    a reader of every knob, a restorer that reads back what it restored), its
    automation and restores inside its process call, the user's drags, the
    script's changes from its timer, on the road and in a note's callback,
    the linked knob, picked presets, compiles and key switches, all for
    counted rounds, and what holds once the road is idle; then as many
    rounds of the last values of three threads at once on one knob as asked. */
void everyRoadAtOnce (int lastRounds)
{
    constexpr int trafficBlocks = 1500, messageRounds = 400, hostThreads = 3, hostThreadRounds = 400, hostRestores = 20,
                  scriptTasks = 200, ringFills = 4;

    // Jobs queued for the message thread to fill its ring; they outlive the plug-in's dispatcher.
    Dispatchable ringFiller;
    FacePlugin p (roadsFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& presets = p.plugin->getUserPresetHandler();

    const TrafficStart start (p, [] (const char*) {});
    HostCopy host (p, trafficKnobs());

    for (auto* parameter : host.parameters)
        ASSERT_NE (parameter, nullptr);

    HostEar ear;
    p.plugin->addListener (&ear);
    HostsCopy copy (p, host);

    HostsAudio hostsAudio;
    p.plugin->setPlayHead (&hostsAudio.playHead);
    juce::Random audioValues (41);
    AudioBlocks audioBlocks;
    CompilesBetweenRounds compiles;
    std::atomic<int> phase { 0 }, lastAutomationStep { 0 }, restoresInCallbacks { 0 }, ringsFilled { 0 }, restoresBesideAFullRing { 0 };
    std::atomic<size_t> heapCallsOfTheLastAutomation { 0 };
    std::atomic<bool> keySwitched { false }, ringFull { false }, hostsDone { false };
    constexpr float lastAutomation = 0.47f;

    // A state request waits for a restore asked inside the audio callback
    // to have run; on a thread of the host's own, which may wait for the
    // road as long as a compile takes.
    int restoresReadBack = 0;
    const auto readBackAfterTheRestoresInCallbacks = [&]
    {
        if (const auto asked = restoresInCallbacks.load() + restoresBesideAFullRing.load(); asked != restoresReadBack)
        {
            restoresReadBack = asked;
            p.state();

            for (int knob = 0; knob < numKnobs; ++knob)
                copy.read (knob);
        }
    };

    {
        const Watchdog watchdog ("every road at once on the same knobs", 600, [&]
        {
            return "phase " + std::to_string (phase.load()) + ", blocks " + std::to_string (audioBlocks.blocks.load()) + ", compiles "
                   + std::to_string (compiles.asked.load()) + ", rings filled " + std::to_string (ringsFilled.load());
        });

        Loop audio ([&]
        {
            hostsAudio.play (p, audioBlocks, trafficBlocks, keySwitched, [&] (int n, bool traffic)
            {
                if (traffic)
                {
                    copy.set (n % 3, hostValue (audioValues));

                    // A restore asked while the message thread's ring is full
                    // wakes the road without the heap; others back to back.
                    if (ringFull.exchange (false))
                    {
                        p.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
                        ++restoresBesideAFullRing;
                    }
                    else if (n % 75 == 40)
                    {
                        p.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
                        ++restoresInCallbacks;
                    }
                }

                if (lastAutomationStep.load() == 1)
                {
                    copy.set (knobB, lastAutomation);
                    lastAutomationStep.store (2);
                }
            });
        });

        {
            // Three host threads on every knob at once, each reading the
            // knob it set and another beside every set.
            std::vector<std::thread> hostSetters;

            for (int t = 0; t < hostThreads; ++t)
            {
                hostSetters.emplace_back ([&, t]
                {
                    auto values = roundsRandom (53 + t);

                    // Counted rounds, and on while the message thread's run.
                    for (int i = 0; i < hostThreadRounds || phase.load() < 2; ++i)
                    {
                        const auto knob = (i + t) % 3;
                        copy.set (knob, hostValue (values));
                        copy.read (knob);
                        copy.read (values.nextInt (numKnobs));
                        std::this_thread::yield();
                    }
                });
            }

            // The host's controller reading every knob while the traffic
            // runs, and back after each restore asked inside the audio
            // callback once that ran.
            std::thread hostReading ([&]
            {
                while (! keySwitched.load())
                {
                    readBackAfterTheRestoresInCallbacks();

                    if (! hostsDone.load())
                        for (int knob = 0; knob < numKnobs; ++knob)
                            copy.read (knob);

                    std::this_thread::yield();
                }
            });

            // Restores back to back on a host thread, each read back once it returned.
            std::thread hostRestoring ([&]
            {
                for (int i = 0; i < hostRestores || phase.load() < 2; ++i)
                {
                    p.restore (start.restored);

                    for (int knob = 0; knob < numKnobs; ++knob)
                        copy.read (knob);
                }
            });

            std::thread scriptTasksOnTheRoad ([&]
            {
                juce::Random values (59);

                for (int i = 0; i < scriptTasks || phase.load() < 2; ++i)
                {
                    const auto b = plugInValue (values), c = plugInValue (values);
                    theScriptsChangesOnTheRoad (p, b, c, true);
                }
            });

            // Now and then the message thread's ring filled from a thread
            // of its own, a restore inside the audio callback asked then.
            std::thread fillingTheRing ([&]
            {
                for (int i = 0; i < ringFills; ++i)
                {
                    const auto at = (size_t) (trafficBlocks * (i + 1) / (ringFills + 1));

                    while (audioBlocks.blocks.load() < at)
                        std::this_thread::yield();

                    for (int j = 0; j < MainControllerBase::LockFreeDispatcher::queueCapacity + 16; ++j)
                        p.plugin->getLockFreeDispatcher().postToMessageThread (&ringFiller, [] (Dispatchable*) { return Dispatchable::Done; });

                    ++ringsFilled;
                    ringFull.store (true);

                    while (ringFull.load())
                        std::this_thread::yield();
                }
            });

            juce::Random values (61);
            phase.store (1);

            for (int i = 0; i < messageRounds; ++i)
            {
                untilMoreBlocks (audioBlocks, 1);
                compiles.askWhereDue (p, audioBlocks);

                const auto knob = values.nextInt (3);

                switch (i % 4)
                {
                    case 0:
                        if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[knob]))
                            slider->setValue (plugInValue (values), juce::sendNotificationSync);
                        break;
                    case 1:
                        copy.set (knob, hostValue (values));
                        copy.read (knob);
                        break;
                    case 2:
                        presets.loadUserPreset (start.picked->file);
                        break;
                    default:
                    {
                        const auto timerObject = scriptGlobal (p, "timer");

                        if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
                            timer->timerCallback();

                        break;
                    }
                }

                if (i % 5 == 0)
                    for (auto* parameter : host.parameters)
                        parameter->deliverPendingReport();

                p.plugin->getGlobalUIUpdater()->timerCallback();
                pumpMessages();
            }

            phase.store (2);

            for (auto& t : hostSetters)
                t.join();

            hostsDone.store (true);
            hostRestoring.join();
            scriptTasksOnTheRoad.join();

            // The audio's traffic ends once its blocks were played and its
            // key switch loaded the preset at least once.
            phase.store (3);

            while (audioBlocks.blocks.load() < (size_t) trafficBlocks || global (p, "notes") < 8 || ringsFilled.load() < ringFills
                   || ringFull.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }

            fillingTheRing.join();
            keySwitched.store (true);
            hostReading.join();
        }

        untilMoreBlocks (audioBlocks, 2);
        endTheKeySwitch (p);

        readBackAfterTheRestoresInCallbacks();

        phase.store (4);
        untilTheRoadIsIdle (p, host, "the traffic", trafficKnobs());

        {
            SCOPED_TRACE ("after the traffic");
            expectEveryKnobAgrees (p, host, copy, { -1.0, -1.0, -1.0, -1.0 });
            expectNothingOfItsOwnTold (host, ear, { "A", "B", "C" });
        }

        // The last values: round after round, three host threads hand A a
        // value at once, a reader of A beside them, while the automation
        // sets B inside the process call and the user drags C.
        phase.store (5);

        for (int round = 0; round < lastRounds; ++round)
        {
            SCOPED_TRACE ("last round " + std::to_string (round));
            std::atomic<int> ready { 0 };
            std::atomic<bool> setsDone { false };
            std::vector<std::thread> setters;

            for (int t = 0; t < hostThreads; ++t)
            {
                setters.emplace_back ([&, t]
                {
                    ++ready;

                    while (ready.load() < hostThreads + 1)
                        std::this_thread::yield();

                    const auto value = 0.01f * (float) (2 * (10 * t + round % 10) + 1);

                    // The last of them as automation inside the process call.
                    if (t == hostThreads - 1)
                    {
                        const ScopedHostAudioCallback inTheProcessCall;
                        const ScopedAllocationCounter counter;
                        copy.set (knobA, value);
                        heapCallsOfTheLastAutomation += counter.getNumHeapCalls();
                    }
                    else
                    {
                        copy.set (knobA, value);
                        copy.read (knobA);
                    }
                });
            }

            std::thread reader ([&]
            {
                ++ready;

                while (! setsDone.load())
                    copy.read (knobA);
            });

            lastAutomationStep.store (1);
            const auto drag = 0.02f * (float) (10 + round);

            if (auto* slider = onTheFace<juce::Slider> (p, "C"))
                slider->setValue (drag, juce::sendNotificationSync);
            else
                ADD_FAILURE() << "no knob C on the live face";

            for (auto& t : setters)
                t.join();

            setsDone.store (true);
            reader.join();

            while (lastAutomationStep.load() != 2)
                untilMoreBlocks (audioBlocks, 1);

            untilTheRoadIsIdle (p, host, "the last values of round " + std::to_string (round), trafficKnobs());

            const auto a = (double) copy.handedOverLastOf (knobA);
            expectEveryKnobAgrees (p, host, copy, { a, (double) lastAutomation, (double) drag, 1.0 - a });
            expectNothingOfItsOwnTold (host, ear, { "A", "B", "C" });
            lastAutomationStep.store (0);
        }

        phase.store (6);
    }

    p.plugin->setPlayHead (nullptr);
    p.plugin->removeListener (&ear);
    EXPECT_GT (compiles.asked.load(), 0);
    EXPECT_EQ (restoresBesideAFullRing.load(), ringFills);
    EXPECT_EQ (audioBlocks.onTheHeap.load(), 0u) << audioBlocks.describe();
    EXPECT_EQ (heapCallsOfTheLastAutomation.load(), 0u) << "heap calls of the last rounds' automation inside the process call";
}

TEST (EveryRoadAtOnce, EachKnobAgreesEverywhereOnceTheRoadIsIdle)
{
    everyRoadAtOnce (0);
}

// Then three host threads' last values on one knob, round after round: the
// one handed over last holds on the knob, in the script and for the host.
TEST (EveryRoadAtOnce, OfThreeHostThreadsOnOneKnobTheValueHandedOverLastHoldsEverywhere)
{
    everyRoadAtOnce (24);
}

} // namespace taiv::test::everyRoadAtOnce
