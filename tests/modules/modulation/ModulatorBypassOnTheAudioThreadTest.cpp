// A modulator bypassed on the audio thread (a script's note callback): the
// chain's listeners, which may take the audio lock and the heap, hear of it
// on the message thread, and the audio thread takes neither.
#include "TestModulators.h"

#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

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
} // namespace

TEST (ModulatorBypassOnTheAudioThread, TheChainsListenersHearOfItOnTheMessageThread)
{
    MainController mc;
    ModulatorChain chain (&mc, "Chain", 8, Modulation::GainMode, nullptr);
    auto* m = new FixedVoiceStart (&mc, "m", Modulation::GainMode, 0.5f);
    chain.getHandler()->add (m, nullptr);

    AudioLockTakingListener listener (mc);
    chain.getHandler()->addListener (&listener);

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

    chain.getHandler()->removeListener (&listener);
}
