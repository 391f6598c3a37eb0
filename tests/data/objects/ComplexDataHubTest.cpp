/*
 * Checks how ComplexDataUIUpdaterBase passes events to its listeners, and the pooled timers,
 * deferred component calls and look-and-feel ownership around it. A synchronous send calls the
 * listeners at once; an asynchronous one leaves a single pending event, of the highest type
 * posted, for the next tick of the updater. Recorded calls are pairs of a type number and a value,
 * with 1 for a display value, 2 for an edit and 3 for replaced content; edits and replacements are
 * followed by the display value. ManualUpdater::tick and pumpMessages let a test decide when
 * deferred work runs.
 */
#include "data/ComplexDataUIBase.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;
using Calls = std::vector<std::pair<int, juce::var>>;

constexpr auto sync = juce::sendNotificationSync;
constexpr auto async = juce::sendNotificationAsync;

// One call of sendEvent. The members from force on have defaults, so a case names them where it
// needs them; tickAfter runs the updater once after the send.
struct Send
{
    juce::NotificationType mode;
    EventType type;
    juce::var value;
    bool force = false;
    bool tickAfter = false;
};

// The expected calls are those of a single listener; the test holds two listeners to the same
// list.
struct HubCase
{
    const char* name;
    std::vector<Send> sends;
    Calls expected;
    float lastDisplayValue;
};

TEST (ComplexDataHub, SendsReachEachListenerAsTheRulesSay)
{
    // A trace of the second case: the edit 5 is pending as type 2. The display value 0.25 is type
    // 1, so it does not replace the edit, but it is stored. The tick delivers 2 with 5 and then 1
    // with the stored 0.25. Cases that set no display value end with the 1.0 a new hub starts
    // with. Where a synchronous send is skipped, the list is empty although a tick follows: the
    // skipped send has dropped the pending event too.
    const std::vector<HubCase> cases {
        { "ten async edits in one tick: the last value, then the display value",
          { { async, EventType::ContentEdit, 0 }, { async, EventType::ContentEdit, 1 }, { async, EventType::ContentEdit, 2 },
            { async, EventType::ContentEdit, 3 }, { async, EventType::ContentEdit, 4 }, { async, EventType::ContentEdit, 5 },
            { async, EventType::ContentEdit, 6 }, { async, EventType::ContentEdit, 7 }, { async, EventType::ContentEdit, 8 },
            { async, EventType::ContentEdit, 9, false, true } },
          { { 2, 9 }, { 1, 1.0 } }, 1.0f },
        { "a lower async type is dropped but its display value stays",
          { { async, EventType::ContentEdit, 5 }, { async, EventType::DisplayValue, 0.25, false, true } },
          { { 2, 5 }, { 1, 0.25 } }, 0.25f },
        { "a higher async type replaces the pending one",
          { { async, EventType::ContentEdit, 5 }, { async, EventType::ContentReplaced, {}, false, true } },
          { { 3, {} }, { 1, 1.0 } }, 1.0f },
        { "a synchronous display value is delivered once",
          { { sync, EventType::DisplayValue, 0.5 } }, { { 1, 0.5 } }, 0.5f },
        { "a synchronous edit is followed by the display value",
          { { sync, EventType::ContentEdit, 3 } }, { { 2, 3 }, { 1, 1.0 } }, 1.0f },
        { "an unforced send of the stored value is skipped and clears what was pending",
          { { async, EventType::ContentEdit, 3 }, { sync, EventType::ContentEdit, 3, false, true } }, {}, 1.0f },
        { "a forced send of the stored value is delivered",
          { { async, EventType::ContentEdit, 3 }, { sync, EventType::ContentEdit, 3, true, true } },
          { { 2, 3 }, { 1, 1.0 } }, 1.0f },
        { "a synchronous type below the pending one is skipped, the display value kept",
          { { async, EventType::ContentEdit, 2 }, { sync, EventType::DisplayValue, 0.75, false, true } }, {}, 0.75f },
        { "no notification does nothing, not even the display value",
          { { juce::dontSendNotification, EventType::DisplayValue, 0.1, true, true } }, {}, 1.0f },
        { "a tick without anything pending calls nobody",
          { { sync, EventType::DisplayValue, 0.5, false, true } }, { { 1, 0.5 } }, 0.5f },
        { "one delivery per tick",
          { { async, EventType::ContentEdit, 1, false, true }, { async, EventType::ContentEdit, 2, false, true } },
          { { 2, 1 }, { 1, 1.0 }, { 2, 2 }, { 1, 1.0 } }, 1.0f },
    };

    for (const auto& c : cases)
    {
        // Declared first and so destroyed last: the hub's timer is registered with it.
        test::ManualUpdater updater;
        ComplexDataUIUpdaterBase hub;
        test::EventRecorder first, second;
        hub.addEventListener (&first);
        hub.addEventListener (&second);
        hub.setUpdater (&updater);

        for (const auto& s : c.sends)
        {
            hub.sendEvent (s.type, s.value, s.mode, s.force);

            if (s.tickAfter)
                updater.tick();
        }

        EXPECT_EQ (first.calls, c.expected) << c.name;
        EXPECT_EQ (second.calls, c.expected) << c.name;
        EXPECT_EQ (hub.getLastDisplayValue(), c.lastDisplayValue) << c.name;
        // Delivered or skipped, no case leaves an event waiting.
        EXPECT_EQ (hub.getPendingEvent(), EventType::Idle) << c.name;
    }
}

TEST (ComplexDataHub, ADisplayValueThatIsNoFloatIsZeroOrClamped)
{
    const auto top = std::numeric_limits<float>::max();
    // NaN, the infinities and a text that is no number become 0; a finite value too large for a
    // float is clamped to its range. The two values just past the int range must come through as
    // floats, the second rounded to -2147483648.
    const struct { juce::var value; float expected; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f },
        { -std::numeric_limits<double>::infinity(), 0.0f },
        { 1.0e300, top },
        { -1.0e300, -top },
        { 2147483648.0, 2147483648.0f },
        { -2147483649.0, -2147483649.0f },
        { "text", 0.0f },
    };

    for (const auto mode : { sync, async })
    {
        for (const auto& c : cases)
        {
            // A new hub starts at 1.0, so a 0 found afterwards was written by this send.
            ComplexDataUIUpdaterBase hub;
            hub.sendEvent (EventType::DisplayValue, c.value, mode);
            EXPECT_EQ (hub.getLastDisplayValue(), c.expected) << numberText::toText (c.value);

            // A pending edit packs its value as a float as well.
            hub.sendEvent (EventType::ContentEdit, c.value, juce::sendNotificationAsync);
        }
    }
}

TEST (ComplexDataHub, ListenersAreCalledInTheOrderAdded)
{
    ComplexDataUIUpdaterBase hub;
    std::vector<int> order;
    test::EventRecorder a, b;
    // The follow-up display value also arrives here; counting edits alone leaves one entry per
    // listener.
    a.onEvent = [&] (EventType t, const juce::var&) { if (t == EventType::ContentEdit) order.push_back (1); };
    b.onEvent = [&] (EventType t, const juce::var&) { if (t == EventType::ContentEdit) order.push_back (2); };
    // b goes first and pushes 2, so the expected order is the reverse of the names.
    hub.addEventListener (&b);
    hub.addEventListener (&a);

    hub.sendEvent (EventType::ContentEdit, 1, sync, true);
    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));

    // Each listener has its follow-up before the next one is called.
    EXPECT_EQ (b.calls, (Calls { { 2, 1 }, { 1, 1.0 } }));
}

TEST (ComplexDataHub, TheTimerRunsExactlyWhileThereIsAnUpdaterAndAListener)
{
    test::ManualUpdater updater;
    ComplexDataUIUpdaterBase hub;
    test::EventRecorder l;

    hub.addEventListener (&l);
    EXPECT_FALSE (hub.hasTimer()); // no updater yet

    hub.setUpdater (&updater);
    EXPECT_TRUE (hub.hasTimer());
    EXPECT_EQ (updater.getNumSimpleTimers(), 1);

    hub.addEventListener (&l);
    EXPECT_EQ (hub.getNumListeners(), 1);

    hub.removeEventListener (&l);
    EXPECT_FALSE (hub.hasTimer());
    EXPECT_EQ (updater.getNumSimpleTimers(), 0);

    hub.addEventListener (&l);
    hub.setUpdater (nullptr);
    EXPECT_FALSE (hub.hasTimer());
}

TEST (ComplexDataHub, WithoutAnUpdaterAsyncEventsWaitForASynchronousSend)
{
    ComplexDataUIUpdaterBase hub;
    test::EventRecorder l;
    hub.addEventListener (&l);

    hub.sendEvent (EventType::ContentEdit, 4, async);
    // Pumping messages delivers nothing: without an updater there is no tick, and the edit stays
    // pending.
    test::pumpMessages();
    EXPECT_TRUE (l.calls.empty());
    EXPECT_EQ (hub.getPendingEvent(), EventType::ContentEdit);
    EXPECT_EQ (hub.getLastValue(), juce::var (4));

    // Forced, since an unforced display value below a pending edit would be skipped.
    hub.sendEvent (EventType::DisplayValue, 0.5, sync, true);
    EXPECT_EQ (hub.getPendingEvent(), EventType::Idle);
    EXPECT_EQ (hub.getLastValue(), juce::var (4)); // the number stays
    // Delivered with the pending type raised to 2, so the follow-up comes.
    EXPECT_EQ (l.calls, (Calls { { 1, 0.5 }, { 1, 0.5 } }));
}

TEST (ComplexDataHub, DeadListenersAreSkippedAndPrunedOnAddAndRemove)
{
    ComplexDataUIUpdaterBase hub;
    test::EventRecorder alive;

    {
        test::EventRecorder gone;
        hub.addEventListener (&gone);
        hub.addEventListener (&alive);
    }

    // The dead listener still counts: its entry is cleaned out on the next add or remove, not when
    // the listener dies.
    EXPECT_EQ (hub.getNumListeners(), 2);
    hub.sendEvent (EventType::ContentEdit, 1, sync, true);
    EXPECT_EQ (alive.calls.size(), 2u);

    // Adds nothing new, as alive is already there, but clears the dead entry: 2 becomes 1.
    hub.addEventListener (&alive);
    EXPECT_EQ (hub.getNumListeners(), 1);

    {
        test::EventRecorder gone;
        hub.addEventListener (&gone);
    }

    hub.removeEventListener (&alive);
    EXPECT_EQ (hub.getNumListeners(), 0);
}

TEST (ComplexDataHub, AListenerMayRemoveAnotherOrAddOneDuringADelivery)
{
    ComplexDataUIUpdaterBase hub;
    test::EventRecorder remover, removed, added;
    // removed stands behind remover in the list, so its turn comes after its removal and it must
    // not be called. The count stays 2, for remover and added.
    remover.onEvent = [&] (EventType t, const juce::var&)
    {
        if (t == EventType::ContentEdit)
        {
            hub.removeEventListener (&removed);
            hub.addEventListener (&added);
        }
    };

    hub.addEventListener (&remover);
    hub.addEventListener (&removed);
    hub.sendEvent (EventType::ContentEdit, 1, sync, true);

    EXPECT_TRUE (removed.calls.empty());
    EXPECT_EQ (hub.getNumListeners(), 2);
}

// An event posted while a delivery calls the listeners came after what that
// delivery clears: the next tick brings it, whoever posted it, also when the
// listener then sends synchronously itself (as a filter's display does).
TEST (ComplexDataHub, AnEventPostedWhileTheListenersRunComesWithTheNextTick)
{
    // nextTick is what the second listener gets on the tick after the post. In the last case the
    // edit's follow-up is 0.5, because the listener's synchronous send stored that display value
    // in between.
    const struct
    {
        const char* name;
        bool fromAnotherThread;
        EventType type;
        juce::var value;
        Calls nextTick;
        bool thenSendsSync = false;
    } cases[] = {
        { "a listener's own edit", false, EventType::ContentEdit, 7, { { 2, 7 }, { 1, 1.0 } } },
        { "a listener's own display value", false, EventType::DisplayValue, 0.25, { { 1, 0.25 } } },
        { "another thread's edit", true, EventType::ContentEdit, 8, { { 2, 8 }, { 1, 1.0 } } },
        { "another thread's replacement", true, EventType::ContentReplaced, {}, { { 3, {} }, { 1, 1.0 } } },
        { "another thread's edit, then the listener's synchronous send", true, EventType::ContentEdit, 9,
          { { 2, 9 }, { 1, 0.5 } }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ManualUpdater updater;
        ComplexDataUIUpdaterBase hub;
        test::EventRecorder poster, other;
        bool posted = false;

        poster.onEvent = [&] (EventType t, const juce::var&)
        {
            // One post per case; without the flag, the delivery of a posted edit would post
            // another on each tick.
            if (t != EventType::ContentEdit || posted)
                return;

            posted = true;
            auto post = [&] { hub.sendEvent (c.type, c.value, async); };

            // Joined at once, so the other thread's event is in place before the listener goes on.
            if (c.fromAnotherThread)
                std::thread (post).join();
            else
                post();

            // This delivery runs inside the outer one and must not clear the event just posted.
            if (c.thenSendsSync)
                hub.sendEvent (EventType::DisplayValue, 0.5, sync, true);
        };

        hub.addEventListener (&poster);
        hub.addEventListener (&other);
        hub.setUpdater (&updater);

        hub.sendEvent (EventType::ContentEdit, 1, async);
        updater.tick();
        ASSERT_TRUE (posted);
        EXPECT_EQ (hub.getPendingEvent(), c.type);

        other.calls.clear();
        updater.tick();
        EXPECT_EQ (other.calls, c.nextTick);
        EXPECT_EQ (hub.getPendingEvent(), EventType::Idle);

        // Delivered once, as ever.
        other.calls.clear();
        updater.tick();
        EXPECT_TRUE (other.calls.empty());
    }
}

// The timer finds a display value pending (the audio thread posts one with
// every block) and delivers it; an edit posted from another thread just
// before that delivery takes the pending event has replaced the display
// value. The delivery must bring the edit, or leave it for the next tick: a
// graph that redraws on edits only would otherwise keep an older curve.
TEST (ComplexDataHub, AnEditPostedAsTheTimerTakesADisplayValueIsNeverLost)
{
    // Called on the timer thread and read by the test's own, hence the atomic.
    struct EditWatcher : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (EventType t, const juce::var& v) override
        {
            if (t == EventType::ContentEdit)
                lastEdit.store ((int) v);
        }

        std::atomic<int> lastEdit { 0 };
    };

    ComplexDataUIUpdaterBase hub;
    EditWatcher watcher;
    hub.addEventListener (&watcher);

    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };

    // The audio thread's display values and the message thread's timer.
    std::thread audio ([&]
    {
        // Climbs from 0 to just over 1 in steps of 0.001 and starts again, so the value posted
        // keeps changing.
        for (float x = 0.0f; ! stop.load(); x = x > 1.0f ? 0.0f : x + 0.001f)
            hub.postDisplayValue (x);
    });

    std::thread timer ([&]
    {
        while (! stop.load())
        {
            hub.deliverPendingEvent();
            // Counted after the delivery, so a higher count means a finished one.
            ticks.fetch_add (1);
        }
    });

    int lost = 0, firstLost = 0;

    for (int edit = 1; edit <= 20000 && lost == 0; ++edit)
    {
        // Edit numbers rise, so a watcher value of at least this number means the edit arrived.
        hub.sendEvent (EventType::ContentEdit, edit, async);

        for (;;)
        {
            if (watcher.lastEdit.load() >= edit)
                break;

            if (hub.getPendingEvent() != EventType::ContentEdit)
            {
                // Taken by a delivery: let that one and one more finish.
                const int seen = ticks.load();

                // The first increase may belong to the delivery that was running when the count
                // was read; the second belongs to one begun after it. By then a taken edit has
                // reached the watcher or is pending again.
                while (ticks.load() < seen + 2)
                    std::this_thread::yield();

                // Both outcomes are allowed: delivered, or left pending for a later tick. An edit
                // that is neither is lost, and the outer loop ends there.
                if (watcher.lastEdit.load() < edit && hub.getPendingEvent() != EventType::ContentEdit)
                {
                    ++lost;
                    firstLost = edit;
                }

                break;
            }

            std::this_thread::yield();
        }
    }

    // Both loops end on this flag, and the threads use the hub, so they are joined before it goes
    // out of scope.
    stop.store (true);
    audio.join();
    timer.join();

    EXPECT_EQ (lost, 0) << "edit " << firstLost << " was taken by a delivery of a display value and never delivered";
}

TEST (ComplexDataHub, AsyncSendsNeverAllocate)
{
    ComplexDataUIUpdaterBase hub;
    test::EventRecorder l;
    hub.addEventListener (&l);

    // Starts after the listener was added, whose list entry may allocate. The values sent are
    // numbers or void, which a var holds without the heap.
    test::ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
    {
        hub.sendEvent (EventType::DisplayValue, (double) i * 0.01, async);
        hub.sendEvent (EventType::ContentEdit, i, async);
        hub.sendEvent (EventType::ContentReplaced, {}, async);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

//==============================================================================
struct CountingTimer : public PooledUIUpdater::SimpleTimer
{
    using SimpleTimer::SimpleTimer;
    void timerCallback() override { ++calls; }
    int calls = 0;
};

TEST (PooledSimpleTimer, StartFromAWorkerTakesEffectWhenTheMessageThreadRunsIt)
{
    test::ManualUpdater updater;
    CountingTimer t (&updater, false);

    std::thread worker ([&t] { t.start(); });
    worker.join();

    // A worker's start is posted as a message, so the updater has no entry until the messages are
    // pumped.
    EXPECT_EQ (updater.getNumSimpleTimers(), 0);

    test::pumpMessages();
    EXPECT_EQ (updater.getNumSimpleTimers(), 1);
    updater.tick();
    EXPECT_EQ (t.calls, 1);
}

TEST (PooledSimpleTimer, ATimerDeletedOnAWorkerLeavesTheTickAtOnce)
{
    test::ManualUpdater updater;
    auto t = std::make_unique<CountingTimer> (&updater, true);
    EXPECT_EQ (updater.getNumSimpleTimers(), 1);

    std::thread worker ([&t] { t.reset(); });
    worker.join();
    // No pumping in between: the timer is out of the updater once its destructor is done, so a
    // tick cannot reach a deleted object.
    EXPECT_EQ (updater.getNumSimpleTimers(), 0);
}

TEST (PooledSimpleTimer, StartOrStopOnTheMessageThreadTakesEffectAtOnce)
{
    test::ManualUpdater updater;
    CountingTimer t (&updater, false);
    EXPECT_FALSE (t.isRunning());

    t.startOrStop (true);
    t.startOrStop (true); // a second start adds no second entry
    EXPECT_TRUE (t.isRunning());
    EXPECT_EQ (updater.getNumSimpleTimers(), 1);
    updater.tick();
    EXPECT_EQ (t.calls, 1);

    t.startOrStop (false);
    EXPECT_FALSE (t.isRunning());
    EXPECT_EQ (updater.getNumSimpleTimers(), 0);
    updater.tick();
    EXPECT_EQ (t.calls, 1);
}

TEST (PooledSimpleTimer, WithoutAnUpdaterOnlyTheFlagChanges)
{
    CountingTimer t (nullptr, true);
    EXPECT_TRUE (t.isRunning());

    t.startOrStop (false);
    EXPECT_FALSE (t.isRunning());
}

TEST (PooledSimpleTimer, AStopFromAWorkerWaitsForTheMessageThread)
{
    test::ManualUpdater updater;
    CountingTimer t (&updater, true);

    std::thread worker ([&t] { t.startOrStop (false); });
    worker.join();

    EXPECT_TRUE (t.isRunning());
    EXPECT_EQ (updater.getNumSimpleTimers(), 1);

    test::pumpMessages();
    EXPECT_FALSE (t.isRunning());
    EXPECT_EQ (updater.getNumSimpleTimers(), 0);
}

TEST (PooledSimpleTimer, AStartPostedForATimerDeletedFirstDoesNothing)
{
    test::ManualUpdater updater;
    auto t = std::make_unique<CountingTimer> (&updater, false);

    std::thread worker ([&t] { t->start(); });
    worker.join();

    // The start message is still queued and must find the timer gone.
    t.reset();
    test::pumpMessages();
    EXPECT_EQ (updater.getNumSimpleTimers(), 0);
}

//==============================================================================
TEST (SafeAsyncCall, RunsOnlyWhileTheComponentExists)
{
    int calls = 0;
    auto kept = std::make_unique<juce::Component>();
    auto gone = std::make_unique<juce::Component>();

    // The increments differ, so a call for the deleted component would show as 101.
    SafeAsyncCall::call<juce::Component> (kept.get(), [&calls] (juce::Component&) { ++calls; });
    SafeAsyncCall::call<juce::Component> (gone.get(), [&calls] (juce::Component&) { calls += 100; });
    SafeAsyncCall::repaint (gone.get());
    // Deleted before the messages run, with a call and a repaint waiting.
    gone.reset();

    test::pumpMessages();
    EXPECT_EQ (calls, 1);
}

TEST (ComplexDataEditorBase, OwnsTheLookAndFeelWhenToldAndGivesItToItsComponent)
{
    struct Editor : public juce::Component, public ComplexDataUIBase::EditorBase
    {
        void setComplexDataUIBase (ComplexDataUIBase*) override {}
    };

    Editor e;
    juce::LookAndFeel_V4 outside;
    // Not owned: outside lives on the stack and must not be deleted by the editor.
    e.setSpecialLookAndFeel (&outside, false);
    EXPECT_EQ (&e.getLookAndFeel(), &outside);

    // Ownership passes with true, so nothing here deletes it.
    auto* owned = new juce::LookAndFeel_V3();
    e.setSpecialLookAndFeel (owned, true);
    EXPECT_EQ (e.getSpecialLookAndFeel(), owned);
    EXPECT_EQ (&e.getLookAndFeel(), owned);

    e.setSpecialLookAndFeel (new juce::LookAndFeel_V2(), true); // the first owned one is deleted
    // Base classes are destroyed in reverse, EditorBase before Component, so the component lets go
    // of the look and feel its other base owns while that still exists.
    e.setLookAndFeel (nullptr);
}

} // namespace
} // namespace taiv
