// A report to the host that waits for a host's value on its way (kept for a
// task or a compile, being set as the task begins or ends, or handed over
// and not yet at its control) ends, beside every road that keeps or sets a
// host's value at once: the host's moves on its thread, inside its process
// call and on the message thread, its restores (on its thread, within a
// hold of the script lock, inside its audio callback) and read-back, picked
// presets, a key switch's loads, compiles, the loader's script tasks, the
// script's timer and A's follower, the user's drags. In rounds with fixed
// seeds, once the road is idle, no report waits, what the host holds is
// what each knob holds, the host never heard its own value back and was
// told on the message thread with none of the plug-in's locks held. Each
// plug-in is deleted at the end of its rounds while its last burst may
// leave a report waiting: none reads a control after. No audio block
// touches the heap.
#include "controller/UserPresetHandler.h"
#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace taiv::test::aReportWaitingForAHostsValueEnds
{
namespace
{
/** Every call the plug-in makes to the host of a parameter, counted where
    it came off the message thread or with one of the plug-in's locks held. */
struct HostsThreadsAndLocks : public juce::AudioProcessorListener
{
    explicit HostsThreadsAndLocks (FrontendProcessor& p) : plugin (p) { plugin.addListener (this); }
    ~HostsThreadsAndLocks() override { plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { look(); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { look(); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { look(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void look()
    {
        // The host's own calls on its threads (its set's echo) are JUCE's, not a report's.
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;

        for (const auto lock : { LockHelpers::Type::ScriptLock, LockHelpers::Type::SampleLock, LockHelpers::Type::IteratorLock,
                                 LockHelpers::Type::AudioLock })
            if (LockHelpers::ownsLockOfType (&plugin, lock))
                ++withALockHeld;
    }

    FrontendProcessor& plugin;
    std::atomic<int> withALockHeld { 0 };
};

/** While it lives, every read a report makes of what a control holds is
    counted: after its plug-in is gone, none may come (a tick left pointing
    at a freed parameter). */
struct ReadsOfWhatAControlHolds
{
    ReadsOfWhatAControlHolds()
    {
        reads.store (0);
        ScriptedControlAudioParameter::onceWhatItHoldsIsRead.store (&count);
    }

    ~ReadsOfWhatAControlHolds() { ScriptedControlAudioParameter::onceWhatItHoldsIsRead.store (nullptr); }

    static inline std::atomic<int> reads { 0 };

    static void count (const ScriptedControlAudioParameter&, float) { ++reads; }
};

/** The host's move of B or C on the message thread, as a host whose
    controller moves its parameters there: its read-back on its own thread
    comes in one order with it. */
void theHostsMoveOnTheMessageThread (BurstRounds& bursts, juce::Random& values)
{
    const auto knob = 1 + values.nextInt (2);

    if (knob == bursts.automatedKnob.load())
        return;

    const auto v = hostValue (values);
    const std::lock_guard<std::mutex> l (bursts.host.readLock);
    bursts.host.held[(size_t) knob].store (v);
    bursts.host.parameters[(size_t) knob]->setValue (v);
}

/** The plug-in's last burst, the host playing, with no wait for the road
    after it: the key switch's loads at each note, a pick, the timer's tick
    and the host's moves on its thread and in its process call, so that a
    report may still wait for a host's value kept for a load as the host
    stops and the plug-in goes. */
void aLastBurstLeftOnItsWay (FacePlugin& p, BurstRounds& bursts, int seed)
{
    bursts.beginRound (1000 + seed, true);
    bursts.letTheAudiosTrafficIn();

    std::thread hostsThread ([&bursts, seed]
    {
        auto values = roundsRandom (seed);

        for (int i = 0; i < 8; ++i)
        {
            if (const auto knob = values.nextInt (3); knob != bursts.automatedKnob.load())
                bursts.host.set (knob, hostValue (values));

            std::this_thread::yield();
        }
    });

    p.plugin->getUserPresetHandler().loadUserPreset (bursts.start.picked->file);
    tickTheTrafficTimer (p);
    untilMoreBlocks (bursts.hosts.blocks, 3);
    hostsThread.join();
    bursts.trafficInTheAudio.store (false);
    setTheKeySwitch (p, 0);
}
} // namespace

// Four plug-ins, each for rounds of its own, the host playing in every
// other one and stopped in the others; the message thread's moves are the
// host's own moves of B and C, the timer's ticks and the user's drags, with
// a pick in one round of three and a compile in one of five, beside the
// bursts' own roads. Each plug-in ends in a burst left on its way: the host
// stops and the plug-in is deleted, and the message loop runs on after.
TEST (AReportWaitingForAHostsValue, EndsBesideEveryRoadAndNoneOutlivesThePlugIn)
{
    constexpr int plugIns = 4, roundsEach = 20, messageMoves = 6, hostMoves = 6, loaderTasks = 3;
    const ReadsOfWhatAControlHolds reads;

    for (int g = 0; g < plugIns; ++g)
    {
        SCOPED_TRACE ("plug-in " + std::to_string (g));

        {
            FacePlugin p (burstTrafficFace());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            BurstRounds bursts (p, 71 + g);
            const HostsThreadsAndLocks told (*p.plugin);
            ASSERT_NO_FATAL_FAILURE (bursts.listenAndPlayWithEveryKnob());

            const auto loadersTask = [&p] { return plugInValuesOfA (p); };

            bursts.runRounds (roundsEach, "a round of reports waiting for a host's value", hostMoves, loaderTasks, loadersTask,
                              [&] (int r, bool hostPlays)
            {
                auto values = roundsRandom (500 + 100 * g + r);
                bursts.letTheMessageThreadsTrafficGo (hostPlays);

                bursts.letGo (messageMoves, hostPlays, [&] (int i)
                {
                    if ((i + r) % 3 == 1)
                    {
                        theHostsMoveOnTheMessageThread (bursts, values);
                        bursts.afterAMoveOfTheMessageThread (i, r, messageMoves);
                    }
                    else
                    {
                        bursts.aMoveOfTheMessageThread (i, r, messageMoves, values);
                    }
                });
            });

            if (::testing::Test::HasFatalFailure())
                return;

            {
                const Watchdog watchdog ("the plug-in's last burst", 300, [&bursts] { return bursts.describe(); });
                aLastBurstLeftOnItsWay (p, bursts, 900 + g);
                bursts.end();
            }

            EXPECT_EQ (told.withALockHeld.load(), 0) << "the host was told with a lock of the plug-in's held";
        }

        // The plug-in is gone: its reports' ticks with it.
        const auto readsBefore = reads.reads.load();
        pumpFor (6 * LockfreeAsyncUpdater::intervalMs);
        EXPECT_EQ (reads.reads.load(), readsBefore) << "a report read a control of a deleted plug-in";
    }
}

} // namespace taiv::test::aReportWaitingForAHostsValueEnds
