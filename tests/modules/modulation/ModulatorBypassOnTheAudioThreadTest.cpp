// A modulator bypassed on the audio thread (a script's note callback): the
// chain's listeners, which may take the audio lock and the heap, hear of it
// on the message thread, and the audio thread takes neither.
#include "TestModulators.h"

#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
struct AudioLockTakingListener : public Chain::Handler::Listener
{
    explicit AudioLockTakingListener (MainController& c) : mc (c) {}

    void processorChanged (EventType type, Processor* p) override
    {
        const juce::ScopedLock sl (mc.getAudioLock());
        told.add (juce::String ((int) type) + ":" + (p != nullptr ? p->getId() : juce::String ("null")));
        toldOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    MainController& mc;
    juce::StringArray told;
    bool toldOnMessageThread = false;
};

struct CountingChainListener : public Chain::Handler::Listener
{
    void processorChanged (EventType, Processor*) override { calls.fetch_add (1); }
    std::atomic<int> calls { 0 };
};
/** A chain of one modulator "m", and a listener of the chain that takes
    the audio lock when told. */
struct ModulatorBypassOnTheAudioThread : public ::testing::Test
{
    ModulatorBypassOnTheAudioThread()
    {
        chain.getHandler()->add (m, nullptr);
        chain.getHandler()->addListener (&listener);
    }

    ~ModulatorBypassOnTheAudioThread() override { chain.getHandler()->removeListener (&listener); }

    MainController mc;
    ModulatorChain chain { &mc, "Chain", 8, Modulation::GainMode, nullptr };
    FixedVoiceStart* m = new FixedVoiceStart (&mc, "m", Modulation::GainMode, 0.5f);
    AudioLockTakingListener listener { mc };
};
} // namespace

TEST_F (ModulatorBypassOnTheAudioThread, TheChainsListenersHearOfItOnTheMessageThread)
{
    size_t heapCalls = 0;
    bool heldTheAudioLock = false;

    std::thread ([&]
    {
        auto& killState = mc.getKillStateHandler();
        killState.registerAudioThread();

        // As a block does, which holds the audio lock while its callbacks run.
        const juce::ScopedLock sl (mc.getAudioLock());
        heldTheAudioLock = true;

        {
            ScopedAllocationCounter counter;
            m->setBypassed (true, juce::dontSendNotification);
            heapCalls = counter.getNumHeapCalls();
        }

        killState.unregisterAudioThread();
    }).join();

    ASSERT_TRUE (heldTheAudioLock);
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (listener.told.isEmpty()) << "told on the audio thread";
    EXPECT_TRUE (chain.getModulatorHandler().voiceStartList.isEmpty()) << "the render's lists follow at once";

    mc.getLockFreeDispatcher().timerCallback();

    EXPECT_EQ (listener.told, juce::StringArray ("2:m"));
    EXPECT_TRUE (listener.toldOnMessageThread);

    // Off the audio thread a bypass is told at once, as before.
    listener.told.clear();
    m->setBypassed (false, juce::dontSendNotification);
    EXPECT_EQ (listener.told, juce::StringArray ("2:m"));
}

// The audio thread bypasses a modulator again and again within its hold of
// the audio lock, while another thread joins and leaves the chain's
// listeners and the message thread tells them: nothing hangs, the listener
// that stays hears of the changes on the message thread, at most once per
// change and at least once after the last.
TEST_F (ModulatorBypassOnTheAudioThread, BesideListenersJoiningAndLeavingAndTheirTelling)
{
    auto& staying = listener;

    std::atomic<bool> stop { false };
    std::atomic<int> bypasses { 0 }, joins { 0 };

    // Rounds enough that a bypass meets a join, a leave and a telling now and
    // then; each side stops at its count, as every bypass asks a telling of
    // the ticks that would otherwise never catch up.
    constexpr int numRounds = 2000;

    {
        const Watchdog watchdog ("a bypass on the audio thread beside the chain's listeners", 60);

        std::thread audio ([&]
        {
            auto& killState = mc.getKillStateHandler();
            killState.registerAudioThread();

            while (! stop.load())
            {
                const juce::GenericScopedTryLock<juce::CriticalSection> sl (mc.getAudioLock());

                if (sl.isLocked() && bypasses.load() < numRounds)
                {
                    m->setBypassed (! m->isBypassed(), juce::dontSendNotification);
                    bypasses.fetch_add (1);
                }

                std::this_thread::yield();
            }

            killState.unregisterAudioThread();
        });

        std::thread joining ([&]
        {
            while (! stop.load() && joins.load() < numRounds)
            {
                CountingChainListener passing;
                chain.getHandler()->addListener (&passing);
                std::this_thread::yield();
                chain.getHandler()->removeListener (&passing);
                joins.fetch_add (1);
            }
        });

        for (int ticks = 0; ticks < numRounds || bypasses.load() < numRounds || joins.load() < numRounds; ++ticks)
        {
            mc.getLockFreeDispatcher().timerCallback();
            std::this_thread::yield();
        }

        stop.store (true);
        audio.join();
        joining.join();
    }

    // What the audio thread left for the message thread.
    for (int i = 0; i < 3; ++i)
        mc.getLockFreeDispatcher().timerCallback();

    EXPECT_GE (staying.told.size(), 1);
    EXPECT_LE (staying.told.size(), bypasses.load());
    EXPECT_TRUE (staying.toldOnMessageThread);
}
