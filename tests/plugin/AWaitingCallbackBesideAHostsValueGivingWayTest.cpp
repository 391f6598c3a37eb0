// A callback that waited while the knob moved on (queued on the road behind
// an older drag's, parked by the host's audio thread behind the script lock,
// or waiting for that lock on a host's thread while another of the knob's
// callbacks ran) is of the value asked last; an
// older value of the host's, handed over on another of its threads before it
// and held there by a busy machine, reaches the knob after it and crosses it:
// it sets the knob and then gives the later value back. The waiting callback
// runs while the older value crosses the knob, held there, and must not take
// itself for overtaken: the value asked last holds everywhere, its callback
// the script's last.
#include "core/threads/HostAudioCallback.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"

namespace taiv::test::aWaitingCallbackBesideAHostsValueGivingWay
{
namespace
{
constexpr float older = 0.71f, askedLast = 0.33f, dragged = 0.40f;

bool isValue (float value, float wanted) { return std::abs (value - wanted) < 1.0e-6f; }

/** Where the threads of a case are held: the older host's value before the
    knob takes it and once it took it, and the callback of the value asked
    last before the host hears of it (its count of the knob's callbacks
    taken). Each held until let go; the hooks go with the object. */
struct Holds
{
    Holds()
    {
        theOlder.store (0);
        lastsCallback.store (0);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdBefore);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (&holdAfter);
        ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (&holdTheCallback);
    }

    ~Holds()
    {
        theOlder.store (4);
        lastsCallback.store (2);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (nullptr);
        ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (nullptr);
    }

    static void untilTheOlderIs (int state, const char* what) { until (theOlder, state, what); }
    static void untilTheLastsCallbackIsHeld() { until (lastsCallback, 1, "the callback of the value asked last"); }

    // 0 until it comes, 1 held before the knob takes it, 2 let go from
    // there, 3 held once the knob took it, 4 let go.
    static inline std::atomic<int> theOlder { 4 };

    // 0 until it comes, 1 held, 2 let go; -1 when no case holds it.
    static inline std::atomic<int> lastsCallback { 2 };

private:
    static void until (const std::atomic<int>& state, int held, const char* what)
    {
        const Watchdog watchdog (what, 120);

        while (state.load() != held)
            std::this_thread::yield();
    }

    static void hold (std::atomic<int>& state, int from, int held, int to)
    {
        if (state.load() != from)
            return;

        state.store (held);

        while (state.load() < to)
            std::this_thread::yield();
    }

    static void holdBefore (int, float value)
    {
        if (isValue (value, older))
            hold (theOlder, 0, 1, 2);
    }

    static void holdAfter (int, float value)
    {
        if (isValue (value, older))
            hold (theOlder, 2, 3, 4);
    }

    static void holdTheCallback (int, float value)
    {
        if (isValue (value, askedLast))
            hold (lastsCallback, 0, 1, 2);
    }
};

/** The knob face, a host parameter, shown and played once with its clock
    held (the audio counts as running, so the message thread's callbacks
    queue on the road), the host's knob at 0.11. */
struct KnobFace
{
    KnobFace() : p (FacePlugin::knobFace (true))
    {
        p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
        theHostsKnobAt (p, 0.11f);
    }

    void expectTheValueAskedLastEverywhere()
    {
        settle (p, host);
        EXPECT_NEAR (p.knobOnTheFace(), askedLast, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), askedLast, 1.0e-6) << "the knob's last callback";
        EXPECT_NEAR (host.held[0].load(), askedLast, 1.0e-6) << "what the host holds";
        EXPECT_NEAR (knobParameterOf (p).getValue(), askedLast, 1.0e-6) << "the host's read";
    }

    FacePlugin p;
    HostCopy host { p, { "Knob" } };
};
} // namespace

// The road busy, the user drags the knob twice, both callbacks queued there;
// between the drags the host's older value is handed over on a thread of its
// own and held before it reaches the knob. Let go, the older value crosses
// the knob and is held there as the road runs both callbacks: the second
// drag's, asked last, counts the first one's, run since it was queued.
TEST (AQueuedCallbackOfTheValueAskedLast, RunsWhileAnOlderHostsValueCrossesTheKnobOnItsWayOut)
{
    KnobFace face;
    auto& p = face.p;
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    {
        const Holds held;
        Holds::lastsCallback.store (-1);
        std::thread setting;

        {
            BusyRoad busy (p);
            auto& slider = p.faceComponent<juce::Slider> ("Knob");
            slider.setValue (dragged, juce::sendNotificationSync);

            setting = std::thread ([&face] { face.host.set (0, older); });
            Holds::untilTheOlderIs (1, "the older host's value before the knob takes it");

            slider.setValue (askedLast, juce::sendNotificationSync);

            Holds::theOlder.store (2);
            Holds::untilTheOlderIs (3, "the older host's value once the knob took it");
            busy.release();
            p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
        }

        Holds::theOlder.store (4);
        const Watchdog watchdog ("the older host's value on its way out", 120);
        setting.join();
    }

    face.expectTheValueAskedLastEverywhere();
}

// The road busy, the host's older value is handed over on a thread of its
// own and held before it reaches the knob; the host's automation, inside its
// process call, sets the value asked last while the message thread holds
// the script lock, so its callback is parked for the road. Let go, the older
// value crosses the knob and is held there as the road runs the parked
// callback.
TEST (AParkedCallbackOfTheValueAskedLast, RunsWhileAnOlderHostsValueCrossesTheKnobOnItsWayOut)
{
    KnobFace face;
    auto& p = face.p;
    auto& pool = p.plugin->getJavascriptThreadPool();
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_TRUE (p.plugin->getKillStateHandler().isAudioRunning());

    {
        const Holds held;
        Holds::lastsCallback.store (-1);
        std::thread setting;

        {
            BusyRoad busy (p);
            setting = std::thread ([&face] { face.host.set (0, older); });
            Holds::untilTheOlderIs (1, "the older host's value before the knob takes it");

            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

                std::thread ([&face]
                {
                    const ScopedHostAudioCallback inTheProcessCall;
                    face.host.set (0, askedLast);
                }).join();
            }

            // The parked callback's wake, on the message thread's timer, queues
            // its task behind the busy road.
            {
                const Watchdog watchdog ("the parked callback's task queued", 120);

                while (pool.getNumPendingJobs() == 0)
                    pumpMessages();
            }

            Holds::theOlder.store (2);
            Holds::untilTheOlderIs (3, "the older host's value once the knob took it");
            busy.release();

            const Watchdog watchdog ("the road running the parked callback", 120);

            while (! pool.isIdle())
                std::this_thread::yield();

            EXPECT_NEAR ((double) scriptGlobal (p, "knob"), askedLast, 1.0e-6) << "the parked callback, run on the road";
        }

        Holds::theOlder.store (4);
        const Watchdog watchdog ("the older host's value on its way out", 120);
        setting.join();
    }

    face.expectTheValueAskedLastEverywhere();
}

// The road busy, the user drags the knob (its callback queued there); the
// host's older value is handed over on a thread of its own and held before
// it reaches the knob; the host's later value, asked last, is set on another
// of its threads, whose callback is held before it tries the script lock
// (the knob's callbacks counted). Let go, the older value crosses the knob
// and is held there; the road runs the drag's callback, one of the knob's
// since the later value's count; then the later value's callback takes the
// lock.
TEST (ACallbackOfTheValueAskedLastThatWaitedForTheScriptLock, RunsWhileAnOlderHostsValueCrossesTheKnobOnItsWayOut)
{
    KnobFace face;
    auto& p = face.p;
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_TRUE (p.plugin->getKillStateHandler().isAudioRunning());

    {
        const Holds held;
        std::thread settingTheOlder, settingTheLast;

        {
            BusyRoad busy (p);
            p.faceComponent<juce::Slider> ("Knob").setValue (dragged, juce::sendNotificationSync);

            settingTheOlder = std::thread ([&face] { face.host.set (0, older); });
            Holds::untilTheOlderIs (1, "the older host's value before the knob takes it");

            settingTheLast = std::thread ([&face] { face.host.set (0, askedLast); });
            Holds::untilTheLastsCallbackIsHeld();

            Holds::theOlder.store (2);
            Holds::untilTheOlderIs (3, "the older host's value once the knob took it");
            busy.release();
            p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
            EXPECT_NEAR ((double) scriptGlobal (p, "knob"), dragged, 1.0e-6) << "the drag's callback, run on the road";

            Holds::lastsCallback.store (2);
            const Watchdog watchdog ("the callback of the value asked last", 120);
            settingTheLast.join();
        }

        Holds::theOlder.store (4);
        const Watchdog watchdog ("the older host's value on its way out", 120);
        settingTheOlder.join();
    }

    face.expectTheValueAskedLastEverywhere();
}

} // namespace taiv::test::aWaitingCallbackBesideAHostsValueGivingWay
