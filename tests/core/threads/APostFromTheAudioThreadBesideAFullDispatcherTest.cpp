// What an audio thread posts to the message thread while the dispatcher's
// ring is full (the message thread far behind) has its place made
// beforehand: the post takes nothing from the heap there, is never lost, and
// once the message thread catches up its work is done exactly once.
#include "ThreadTestHelpers.h"
#include "modules/effects/SlotFX.h"
#include "tests/modules/modulation/TestModulators.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace taiv
{
namespace
{

using test::ScopedAllocationCounter;
using test::TestController;
using LFD = MainControllerBase::LockFreeDispatcher;

/** Posts from another thread, so queued for the message thread's next tick:
    enough to fill the ring and leave some on the heap beyond it. */
void fillTheDispatcher (LFD& dispatcher, Dispatchable& target)
{
    std::thread ([&]
    {
        for (int i = 0; i < LFD::queueCapacity + 16; ++i)
            dispatcher.postToMessageThread (&target, [] (Dispatchable*) { return Dispatchable::Done; });
    }).join();
}

/** Runs f on a thread the controller's kill-state handler names an audio
    thread; the heap calls f made there. */
template <typename F>
size_t onAnAudioThread (MainControllerBase& mc, F&& f)
{
    size_t heapCalls = 0;

    std::thread ([&]
    {
        auto& killState = mc.getKillStateHandler();
        killState.registerAudioThread();

        {
            ScopedAllocationCounter counter;
            f();
            heapCalls = counter.getNumHeapCalls();
        }

        killState.unregisterAudioThread();
    }).join();

    return heapCalls;
}

/** Keeps a standing post, and the order its jobs ran in. */
struct Owner : public Dispatchable
{
    static constexpr int standing = -1;

    static Dispatchable::Status runStanding (Dispatchable* d)
    {
        static_cast<Owner*> (d)->order.push_back (standing);
        return Dispatchable::Done;
    }

    /** Jobs first..first + n - 1, posted from another thread. */
    void postJobs (LFD& dispatcher, int first, int n)
    {
        std::thread ([&]
        {
            for (int i = first; i < first + n; ++i)
                dispatcher.postToMessageThread (this, [i] (Dispatchable* d)
                {
                    static_cast<Owner*> (d)->order.push_back (i);
                    return Dispatchable::Done;
                });
        }).join();
    }

    std::vector<int> order;
    LFD::StandingPost post { *this, &runStanding };
};

struct ToldBypasses : public Chain::Handler::Listener
{
    void processorChanged (EventType type, Processor* p) override
    {
        if (type == ProcessorBypassChanged)
            told.add (p != nullptr ? p->getId() : juce::String ("null"));
    }

    juce::StringArray told;
};
/** Counts the rebuilds of its module's child list it is told. */
struct RebuildCount : public Processor::DeleteListener
{
    void moduleDeleted (Processor*) override {}
    void rebuildChildList (bool forceUpdate) override { forced.push_back (forceUpdate); }

    std::vector<bool> forced;
};
} // namespace

// However full the dispatcher is, a standing post made twice on an audio
// thread takes nothing from the heap and runs once, in its place among the
// jobs of its target posted before and after it; once it ran, a post queues
// it again.
TEST (APostFromTheAudioThreadBesideAFullDispatcher, AStandingPostRunsOnceInItsPlaceWithoutTheHeap)
{
    struct Case
    {
        const char* what;
        int jobsBefore;
    };

    const std::vector<Case> cases { { "the ring has room", 8 },
                                    { "the ring is full", LFD::queueCapacity },
                                    { "jobs wait on the heap beyond the full ring", LFD::queueCapacity + 16 } };

    for (const auto& [what, jobsBefore] : cases)
    {
        SCOPED_TRACE (what);
        TestController mc;
        auto& dispatcher = mc.getLockFreeDispatcher();
        Owner owner;
        owner.postJobs (dispatcher, 0, jobsBefore);

        const auto heapCalls = onAnAudioThread (mc, [&]
        {
            dispatcher.post (owner.post);
            dispatcher.post (owner.post);
        });

        EXPECT_EQ (heapCalls, 0u) << "the standing post took from the heap on the audio thread";
        EXPECT_TRUE (owner.post.isWaiting());
        owner.postJobs (dispatcher, jobsBefore, 2);

        dispatcher.timerCallback();

        std::vector<int> expected;

        for (int i = 0; i < jobsBefore; ++i)
            expected.push_back (i);

        expected.push_back (Owner::standing);
        expected.push_back (jobsBefore);
        expected.push_back (jobsBefore + 1);
        EXPECT_EQ (owner.order, expected);
        EXPECT_FALSE (owner.post.isWaiting());

        owner.order.clear();
        const auto again = onAnAudioThread (mc, [&] { dispatcher.post (owner.post); });
        dispatcher.timerCallback();
        EXPECT_EQ (again, 0u);
        EXPECT_EQ (owner.order, std::vector<int> { Owner::standing }) << "queued again once it ran";
    }
}

// An owner that goes while its post waits beyond the full ring: nothing of
// it runs, and the rest does.
TEST (APostFromTheAudioThreadBesideAFullDispatcher, AStandingPostWhoseOwnerWentRunsNothing)
{
    TestController mc;
    auto& dispatcher = mc.getLockFreeDispatcher();
    Owner staying;
    staying.postJobs (dispatcher, 0, LFD::queueCapacity);

    {
        Owner going;
        onAnAudioThread (mc, [&] { dispatcher.post (going.post); });
        ASSERT_TRUE (going.post.isWaiting());
    }

    staying.postJobs (dispatcher, LFD::queueCapacity, 1);
    dispatcher.timerCallback();

    ASSERT_EQ (staying.order.size(), (size_t) LFD::queueCapacity + 1);
    EXPECT_EQ (staying.order.back(), LFD::queueCapacity);
}

// A script's note callback bypasses a modulator on the audio thread, twice:
// the chain's listeners hear of it once, on the message thread.
TEST (APostFromTheAudioThreadBesideAFullDispatcher, AModulatorsBypassIsToldOnceWithoutTheHeap)
{
    TestController mc;
    ModulatorChain chain { &mc, "Chain", 8, Modulation::GainMode, nullptr };
    auto* m = new test::FixedVoiceStart (&mc, "m", Modulation::GainMode, 0.5f);
    chain.getHandler()->add (m, nullptr);
    ToldBypasses listener;
    chain.getHandler()->addListener (&listener);

    Dispatchable elsewhere;
    fillTheDispatcher (mc.getLockFreeDispatcher(), elsewhere);

    const auto heapCalls = onAnAudioThread (mc, [m]
    {
        m->setBypassed (true, juce::dontSendNotification);
        m->setBypassed (false, juce::dontSendNotification);
    });

    EXPECT_EQ (heapCalls, 0u) << "the bypass's post took from the heap on the audio thread";
    EXPECT_TRUE (listener.told.isEmpty()) << "told on the audio thread";

    mc.getLockFreeDispatcher().timerCallback();
    EXPECT_EQ (listener.told, juce::StringArray ("m")) << "told once, for both changes";

    chain.getHandler()->removeListener (&listener);
}

// A script's note callback swaps the effects of two slots on the audio
// thread (within the block's hold of the audio lock): each slot's interface
// is rebuilt once, on the message thread.
TEST (APostFromTheAudioThreadBesideAFullDispatcher, ASlotsSwapRebuildsEachSlotOnceWithoutTheHeap)
{
    TestController mc;
    juce::OwnedArray<SlotFX> slots;
    std::vector<RebuildCount> rebuilds (2);

    for (const auto& [id, type] : { std::pair<const char*, const char*> { "a", "SimpleGain" }, { "b", "Chorus" } })
    {
        auto* slot = slots.add (new SlotFX (&mc, id));
        slot->prepareToPlay (44100.0, 256);
        ASSERT_TRUE (slot->setEffect (type, true));
        slot->setActiveInTree (true);
    }

    Dispatchable elsewhere;
    fillTheDispatcher (mc.getLockFreeDispatcher(), elsewhere);

    for (int i = 0; i < 2; ++i)
        slots[i]->getCurrentEffect()->addDeleteListener (&rebuilds[(size_t) i]);

    const auto heapCalls = onAnAudioThread (mc, [&]
    {
        // As a block does, which holds the audio lock while its callbacks run.
        const juce::ScopedLock sl (mc.getAudioLock());
        ASSERT_TRUE (slots[0]->swap (slots[1]));
    });

    EXPECT_EQ (heapCalls, 0u) << "the rebuilds' posts took from the heap on the audio thread";

    mc.getLockFreeDispatcher().timerCallback();

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (rebuilds[(size_t) i].forced, std::vector<bool> { true }) << "slot " << i;
        EXPECT_FALSE (slots[i]->getCurrentEffect()->isRebuildPending()) << "slot " << i;
    }
}

} // namespace taiv
