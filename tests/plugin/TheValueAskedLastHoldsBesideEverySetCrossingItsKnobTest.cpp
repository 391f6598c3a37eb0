// Every set that may give a later value back once it gave the knob its own
// (the host's value on its thread, a value kept for a task and set as it
// ends, the user's drag) crosses the knob a while on a busy machine: the
// threads that set are stretched between the host's stamp and the set,
// before the knob takes the value and once it took it, and before the host
// hears of a callback. Meanwhile the callbacks that waited (queued on the
// road, parked by the audio thread, waiting for the script lock) run, the
// host plays and stops, restores on its thread, within a hold of the script
// lock and inside its process call, presets are picked and loaded at the
// key switch's notes, and compiles run between the rounds. Once idle after
// each round, every knob agrees with itself everywhere (the component, the
// live face, the host's parameter and copy, the script's last callback, the
// next save); then the host hands a value over that a drag overtakes as it
// comes (stamped before the drag, it reaches the knob after it) and the
// drag, asked last, holds everywhere; and a host's value stamped once a
// restore was asked, reaching its knob once the restore ended, holds over
// the restore's own. No audio block touches the heap.
#include "core/threads/HostAudioCallback.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::theValueAskedLastBesideCrossingSets
{
namespace
{
constexpr int knobB = 1, knobC = 2;

/** The stretches of the threads that set a knob, by a count of yields that
    follows a fixed sequence (never on the audio thread, which must not
    wait), and the hold of one host's value once stamped until let go. */
struct StretchedSets
{
    StretchedSets()
    {
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&beforeTheKnobTakesIt);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (&onceTheKnobTookIt);
        ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (&beforeTheHostHears);
        ScriptedControlAudioParameter::onceStamped.store (&onceStamped);
    }

    ~StretchedSets()
    {
        held.store (3);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (nullptr);
        ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (nullptr);
        ScriptedControlAudioParameter::onceStamped.store (nullptr);
    }

    /** The next host's value of that (normalised) value is held once stamped. */
    static void holdOnceStamped (float value)
    {
        valueToHold.store (value);
        held.store (0);
    }

    static void untilHeld()
    {
        const Watchdog watchdog ("the host's value held once stamped", 120);

        while (held.load() != 1)
            std::this_thread::yield();
    }

    static void letGo() { held.store (2); }

    static inline std::atomic<int> stretches { 0 };

private:
    static void stretch (int every, int longest)
    {
        if (ScopedHostAudioCallback::isInsideOne())
            return;

        const auto n = stretches.fetch_add (1);

        for (int i = 0, length = (n % every) * longest / every; i < length; ++i)
            std::this_thread::yield();
    }

    static void beforeTheKnobTakesIt (int, float) { stretch (3, 24); }
    static void onceTheKnobTookIt (int, float) { stretch (5, 400); }
    static void beforeTheHostHears (int, float) { stretch (4, 24); }

    static void onceStamped (const ScriptedControlAudioParameter&, float normalisedValue)
    {
        if (std::abs (normalisedValue - valueToHold.load()) < 1.0e-6f && held.load() == 0)
        {
            held.store (1);

            while (held.load() < 2)
                std::this_thread::yield();

            return;
        }

        stretch (4, 32);
    }

    // 0 until the value comes, 1 held, 2 let go, 3 none asked.
    static inline std::atomic<float> valueToHold { -1.0f };
    static inline std::atomic<int> held { 3 };
};

/** The round's last word on B, the road idle: the host hands its value over
    on a thread of its own and is held once stamped; the user drags B, asked
    after it; let go, the host's value gives way. The drag holds everywhere. */
void aDragOvertakesTheHostsValueOnItsWay (FacePlugin& p, BurstRounds& bursts, int r)
{
    using FaceComponent = ScriptingApi::Content::ScriptComponent;
    auto values = roundsRandom (700 + r);
    const auto hosts = hostValue (values);
    auto dragged = plugInValue (values);

    // A drag to what the knob holds already asks nothing.
    if (std::abs ((double) dragged - (double) p.component<FaceComponent> ("B").getValue()) < 1.0e-6)
        dragged = dragged > 0.5f ? dragged - 0.02f : dragged + 0.02f;

    StretchedSets::holdOnceStamped (hosts);
    std::thread host ([&bursts, hosts] { bursts.host.set (knobB, hosts); });
    StretchedSets::untilHeld();

    if (auto* slider = onTheFace<juce::Slider> (p, "B"))
        slider->setValue (dragged, juce::sendNotificationSync);
    else
        ADD_FAILURE() << "no B on the live face";

    StretchedSets::letGo();

    {
        const Watchdog watchdog ("the host's value on its way out", 120);
        host.join();
    }

    untilTheRoadIsIdle (p, bursts.host, "the last word of round " + std::to_string (r), trafficKnobs());
    settle (p, bursts.host);

    SCOPED_TRACE ("the last word: the host's " + std::to_string (hosts) + ", then the drag to " + std::to_string (dragged));
    EXPECT_NEAR ((double) p.component<FaceComponent> ("B").getValue(), dragged, 1.0e-5) << "the drag, asked last";
    expectEveryTrafficKnobAgrees (p, bursts.host);
}
/** And on C: a host's restore waits on a busy road; the host hands a value
    of C over, stamped once the restore was asked and held before it is
    kept, and another request takes a stamp of the road meanwhile; the
    restore runs to its end, then the host's value reaches C. Asked after
    the restore, it holds everywhere. */
void aHostsValueThatJustMissedARestoreHolds (FacePlugin& p, BurstRounds& bursts, int r)
{
    using FaceComponent = ScriptingApi::Content::ScriptComponent;
    auto& pool = p.plugin->getJavascriptThreadPool();
    auto values = roundsRandom (900 + r);
    // An odd hundredth: never the restore's own value of C.
    const auto hosts = hostValue (values);

    std::thread restore, host;

    {
        BusyRoad busy (p);
        restore = std::thread ([&p, &bursts] { p.restore (bursts.start.restored); bursts.host.readBack(); });

        {
            const Watchdog watchdog ("the restore on its way", 120);

            while (! pool.isAControlValueTaskOnItsWay())
                std::this_thread::yield();
        }

        StretchedSets::holdOnceStamped (hosts);
        host = std::thread ([&bursts, hosts] { bursts.host.set (knobC, hosts); });
        StretchedSets::untilHeld();
        pool.postToRoad ([] {}, false);
    }

    {
        const Watchdog watchdog ("the restore to its end", 120);
        restore.join();
    }

    StretchedSets::letGo();

    {
        const Watchdog watchdog ("the host's value after the restore", 120);
        host.join();
    }

    untilTheRoadIsIdle (p, bursts.host, "the restore of round " + std::to_string (r), trafficKnobs());
    settle (p, bursts.host);

    SCOPED_TRACE ("the host's " + std::to_string (hosts) + " after the restore");
    EXPECT_NEAR ((double) p.component<FaceComponent> ("C").getValue(), hosts, 1.0e-5) << "the host's value, asked after the restore";
    expectEveryTrafficKnobAgrees (p, bursts.host);
}
} // namespace

// Rounds with fixed seeds, the host playing in every other one and stopped
// in the others, each a burst whose movers and tasks are let go at once:
// the user's drags of every knob (queued on the road while the host plays),
// the script's timer, picks and compiles on the message thread, the host's
// moves and restores on its thread, the loader's script tasks; while the
// host plays its automation and a restore inside its process call and a key
// switch's load. Every set is stretched as a busy machine stretches it.
TEST (TheValueAskedLast, HoldsBesideEverySetCrossingItsKnobAgainstEveryTask)
{
    constexpr int rounds = 64, messageMoves = 8, hostMoves = 6, loaderTasks = 2;
    const StretchedSets stretched;

    withTheBurstsPlaying (61, [&] (FacePlugin& p, BurstRounds& bursts)
    {
        const auto loadersTask = [&p] { return plugInValuesOfA (p); };

        for (int r = 0; r < rounds && ! ::testing::Test::HasFatalFailure(); ++r)
        {
            const auto hostPlays = r % 2 == 0;
            SCOPED_TRACE ("round " + std::to_string (r) + (hostPlays ? ", the host playing" : ", the host stopped"));
            const Watchdog watchdog ("a round of sets crossing their knobs", 300, [&bursts] { return bursts.describe(); });
            bursts.beginRound (r, hostPlays);

            LoadersScriptTasks loader (p, 100 + r, loaderTasks, loadersTask());
            bursts.theHostsCalls (r, hostMoves);
            bursts.theLoadersTasks (loader);

            auto values = roundsRandom (500 + r);
            bursts.letTheMessageThreadsTrafficGo (hostPlays);

            bursts.letGo (messageMoves, hostPlays, [&] (int i) { bursts.aMoveOfTheMessageThread (i, r, messageMoves, values); });

            bursts.endRound (r, hostPlays, loader);
            aDragOvertakesTheHostsValueOnItsWay (p, bursts, r);
            aHostsValueThatJustMissedARestoreHolds (p, bursts, r);
        }

        EXPECT_GT (StretchedSets::stretches.load(), 0);
    });
}

} // namespace taiv::test::theValueAskedLastBesideCrossingSets
