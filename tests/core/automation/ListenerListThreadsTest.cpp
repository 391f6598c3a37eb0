// The macro slots, the MPE data, the sample manager's preload listeners and
// a chain's handler tell their listeners (interface wrappers, the MPE panel,
// a script's preload callback, a global modulator container) with the list's
// lock let go: a listener may wait for a thread that joins or leaves
// meanwhile, and a removal on another thread still waits for the call in
// flight.
#include "AutomationFixtures.h"
#include "controller/SampleManager.h"
#include "tests/support/CallsOnOtherThreads.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
// One object that can join all four kinds of list. The callbacks the tests trigger lead to told();
// the other MPE callbacks stay empty, so their events do not disturb the count.
struct CallingListener : public MacroControlBroadcaster::MacroConnectionListener,
                         public MidiControllerAutomationHandler::MPEData::Listener,
                         public MainController::SampleManager::PreloadListener,
                         public Chain::Handler::Listener
{
    void onMacroConnectionChanged (int, Processor*, int, bool) override { told(); }
    void processorChanged (EventType, Processor*) override { told(); }
    void preloadStateChanged (bool) override { told(); }
    void onMpeModeChanged (bool) override { told(); }
    void onMpeModulatorConnection (Processor*, bool) override {}
    void onMpeDataReloaded() override {}
    void onMpeConnectionMissing() override {}

    void told()
    {
        ++calls;

        // Calling an empty std::function throws, and a listener without a hook is just counted.
        if (onCall)
            onCall();
    }

    int calls = 0;
    std::function<void()> onCall;
};

// How to join, leave and fire one kind of list, so both tests run the same steps on each. `tell`
// has to reach a listener once, before it returns, since the tests do their work inside that call.
struct ListenerList
{
    const char* name;
    std::function<void (AutomationFixture&, CallingListener&)> add, remove;
    std::function<void (AutomationFixture&)> tell;
};

// The MPE entry needs a fresh fixture: the mode starts off, and setting it to the value it already
// has tells no one.
const ListenerList lists[] = {
    { "macro slots",
      [] (AutomationFixture& f, CallingListener& l) { f.root->addMacroConnectionListener (&l); },
      [] (AutomationFixture& f, CallingListener& l) { f.root->removeMacroConnectionListener (&l); },
      [] (AutomationFixture& f) { f.root->addControlledParameter (1, "Osc", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 }); } },
    { "MPE data",
      [] (AutomationFixture& f, CallingListener& l) { f.mpe().addListener (&l); },
      [] (AutomationFixture& f, CallingListener& l) { f.mpe().removeListener (&l); },
      [] (AutomationFixture& f) { f.mpe().setMpeMode (true); } },
    { "preload listeners",
      [] (AutomationFixture& f, CallingListener& l) { f.mc.getSampleManager().registerPreloadListener (&l); },
      [] (AutomationFixture& f, CallingListener& l) { f.mc.getSampleManager().unregisterPreloadListener (&l); },
      [] (AutomationFixture& f)
      {
          // The update is delivered by a timer callback, run here by hand so that the listener is
          // told before `tell` returns.
          f.mc.getSampleManager().getPreloadListenerUpdater().triggerUpdate();
          f.mc.getSampleManager().getPreloadListenerUpdater().timerCallback();
      } },
    { "a chain's handler",
      [] (AutomationFixture& f, CallingListener& l) { f.root->getHandler()->addListener (&l); },
      [] (AutomationFixture& f, CallingListener& l) { f.root->getHandler()->removeListener (&l); },
      [] (AutomationFixture& f) { f.root->getHandler()->add (new CountingGenerator (&f.mc, "Added"), nullptr); } },
};
} // namespace

TEST (ListenerListThreads, AnotherThreadJoinsAndLeavesWhileAListenerIsTold)
{
    for (const auto& list : lists)
    {
        SCOPED_TRACE (list.name);
        AutomationFixture f;
        CallingListener told, other;
        CallsOnOtherThreads others;
        bool joinedInTime = true;

        // The MPE data tells a listener its mode as it joins.
        list.add (f, told);
        told.calls = 0;

        told.onCall = [&]
        {
            // Runs inside the listener's call, which waits for another thread to join and leave
            // the same list. Were the list's lock held during the call, that thread could not get
            // in until the call had ended; the time limit turns this deadlock into a false result.
            joinedInTime = others.finishesWithin ([&]
            {
                list.add (f, other);
                list.remove (f, other);
            });
        };

        list.tell (f);

        EXPECT_EQ (told.calls, 1);
        EXPECT_TRUE (joinedInTime) << "another thread's add and remove waited for a listener's call, made under the listener lock";
        list.remove (f, told);
    }
}

TEST (ListenerListThreads, AListenerRemovedOnAnotherThreadWhileToldIsWaitedFor)
{
    for (const auto& list : lists)
    {
        SCOPED_TRACE (list.name);
        AutomationFixture f;
        CallingListener told, next;
        CallsOnOtherThreads others;
        bool removalWaited = false;
        // Set on the other thread and polled on this one, hence atomic; `removalWaited` is written
        // and read on the telling thread.
        std::atomic<bool> nextRemoved { false };

        // `told` joins first so that it is called first, while `next` still waits for its turn.
        list.add (f, told);
        list.add (f, next);
        told.calls = next.calls = 0;

        told.onCall = [&]
        {
            // The other thread takes out `next` first, which has to succeed while `told` is still
            // in its call, and then `told` itself, which has to block until that call is over.
            others.start ([&]
            {
                list.remove (f, next);
                nextRemoved.store (true);
                list.remove (f, told);
            });

            {
                // The listener behind this one is gone before the call ends, however late the other thread came.
                const Watchdog watchdog ("the removal of the next listener on the other thread", 120);

                while (! nextRemoved.load())
                    std::this_thread::yield();
            }

            // Must be asked inside the hook, because the call ends with it. If the other thread is
            // still not done after this wait, its removal of `told` is being held back as it
            // should be.
            removalWaited = ! others.waitForLast (200);
        };

        list.tell (f);
        // The removal can finish now that the call is over. Waiting for it keeps the listeners and
        // the fixture alive as long as the other thread uses them.
        ASSERT_TRUE (others.waitForLast());

        EXPECT_TRUE (removalWaited) << "the removal returned while the listener was still being told";
        // `next` was on the list when the round began, so a round that walks a copy still has to
        // check that an entry is a member before calling it.
        EXPECT_EQ (next.calls, 0) << "a listener removed before its turn was told";
    }
}
